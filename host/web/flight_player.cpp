/*
 * Steps through a scenario's text line by line, letting the frames each line asks for pass before
 * the next one runs. play() stores the text, begin() and attach() give it a host and a runner, and
 * end() clears it. In between, play_line() sets frames_owed, frame_run() counts it down after each
 * frame, and play_lines() runs further lines only while it is zero. The methods rely on the host's
 * turn; view_ is written under view_mutex_ as well, so turn holders read it unlocked while view()
 * locks.
 */
#include "flight_player.h"

#include "host/core/native_platform.h"
#include "host/core/scenario_commands.h"

#include <algorithm>
#include <utility>

namespace web {

FlightPlayer::FlightPlayer(std::function<void(const std::string&)> diagnostics)
    : diagnostics_(std::move(diagnostics)) {}

void FlightPlayer::play(std::string name, std::string text, int speed, uint64_t trace_from) {
    // A last line without a newline counts too: "a\nb" and "a\nb\n" both give 2, and an empty text
    // gives 0.
    const int lines = static_cast<int>(std::ranges::count(text, '\n') +
                                       (!text.empty() && !text.ends_with('\n') ? 1 : 0));
    // Also destroys the runner of a flight still under way. pilot_aside_ lies outside Flight and
    // survives, so stop() can still tell that the pilot's host is already set aside.
    flight_ = Flight{};
    flight_.text = std::move(text);
    flight_.starting = true;
    std::lock_guard view(view_mutex_);
    view_ = FlightView{.state = FlightView::State::playing,
                       .name = std::move(name),
                       .line = 0,
                       .lines = lines,
                       .misses = 0,
                       .last_miss = {},
                       .trace_from = trace_from,
                       .speed = std::clamp(speed, 1, max_speed)};
}

// A pause during a flight's held click waits for its release, so that the
// button is held for the frames the scenario says and no more.
void FlightPlayer::pause(bool paused) {
    // Resuming during the hold cancels the pending pause. The state stays playing meanwhile, so
    // frame_run() goes on counting the held frames.
    flight_.pause_after = paused && flight_.release_after;
    if (flight_.pause_after) {
        return;
    }
    std::lock_guard view(view_mutex_);
    if (view_.state == FlightView::State::playing && paused) {
        view_.state = FlightView::State::paused;
    } else if (view_.state == FlightView::State::paused && !paused) {
        view_.state = FlightView::State::playing;
    }
}

bool FlightPlayer::set_speed(int speed) {
    if (!active()) {
        return false;
    }
    std::lock_guard view(view_mutex_);
    view_.speed = std::clamp(speed, 1, max_speed);
    return true;
}

// A flight stopped before its host was made is over at once: none of the
// trace's records are its own.
void FlightPlayer::stop() {
    // Must be read before starting is cleared below. When the pilot's host is already aside,
    // trace_to is left for end() to set.
    const bool never_began = flight_.starting && !pilot_aside_;
    flight_.text.clear();
    flight_.next = 0;
    flight_.starting = false;
    std::lock_guard view(view_mutex_);
    if (view_.state == FlightView::State::playing || view_.state == FlightView::State::paused) {
        view_.state = FlightView::State::stopped;
    }
    if (never_began) {
        view_.trace_to = view_.trace_from;
    }
}

FlightView FlightPlayer::view() const {
    std::lock_guard view(view_mutex_);
    return view_;
}

bool FlightPlayer::playing() const {
    return view_.state == FlightView::State::playing;
}

bool FlightPlayer::active() const {
    return flight_.starting || view_.state == FlightView::State::playing ||
           view_.state == FlightView::State::paused;
}

bool FlightPlayer::holds_pilot() const {
    return flight_.starting || (pilot_aside_ && view_.state != FlightView::State::paused);
}

void FlightPlayer::begin() {
    pilot_aside_ = true;
    flight_.starting = false;
}

void FlightPlayer::attach(host::Host& h, uint64_t trace_from) {
    flight_.runner = std::make_unique<host::ScenarioRunner>(
        h, host::ScenarioEnvironment{.module_search = {},
                                     .registry_deny = host::registry_deny,
                                     .registry_delete = nullptr,
                                     .sound_fail = host::sound_fail,
                                     .strict = false,
                                     .panel_served = true});
    flight_.runner->keep_records(records_kept);
    std::lock_guard view(view_mutex_);
    view_.trace_from = trace_from;
}

void FlightPlayer::detach() {
    flight_.runner.reset();
}

// The state, the misses and the last miss stay in view_, so the page can still show how the flight
// went.
void FlightPlayer::end(uint64_t trace_to) {
    pilot_aside_ = false;
    flight_ = Flight{};
    std::lock_guard view(view_mutex_);
    view_.trace_to = trace_to;
}

void FlightPlayer::frame_run() {
    // Frames run during a pause don't count: a flight paused with 5 frames owed still owes 5 when
    // it resumes.
    if (flight_.frames_owed > 0 && playing()) {
        --flight_.frames_owed;
    }
}

void FlightPlayer::record(const host::TraceRecord& r) {
    if (flight_.runner) {
        flight_.runner->record(r);
    }
}

void FlightPlayer::play_lines() {
    if (view_.state != FlightView::State::playing) {
        return;
    }
    while (flight_.frames_owed == 0) {
        if (flight_.release_after) { // the host let go after the frames
            flight_.release_after = false;
            if (std::exchange(flight_.pause_after, false)) {
                std::lock_guard view(view_mutex_);
                view_.state = FlightView::State::paused;
                return;
            }
        }
        // Reached only with no frames owed, so the last line's frames have run before the flight
        // is done.
        if (flight_.next >= flight_.text.size()) {
            std::lock_guard view(view_mutex_);
            view_.state = FlightView::State::done;
            return;
        }
        // Without a newline, find gives npos and min turns it into the text's size: in "a\nb" the
        // second line starts at 2, ends at 3 and leaves next at 4, past the end.
        const size_t end = std::min(flight_.text.find('\n', flight_.next), flight_.text.size());
        const std::string line = flight_.text.substr(flight_.next, end - flight_.next);
        flight_.next = end + 1;
        const int number = ++flight_.line;
        std::string error;
        if (!play_line(line, error)) {
            std::lock_guard view(view_mutex_);
            ++view_.misses;
            view_.last_miss = view_.name + ":" + std::to_string(number) + ": " + error;
            // Runs with view_mutex_ held, so the callback must not call view(), which locks the
            // same mutex.
            diagnostics_("flight: " + view_.last_miss);
        }
        std::lock_guard view(view_mutex_);
        view_.line = number;
    }
}

// One line of the flight, run by the scenario runner as `gaugehost test`
// runs it (the served panel standing for any `panel` line); its frames are
// owed to the panel's own ticks.
bool FlightPlayer::play_line(const std::string& text, std::string& error) {
    host::ScenarioLine line;
    // On failure frames_owed stays 0, so play_lines() goes straight on to the next line.
    if (!flight_.runner->start_line(text, line, error)) {
        return false;
    }
    flight_.frames_owed = host::scenario_frames(line);
    flight_.release_after = line.hold > 0;
    return true;
}

} // namespace web

#include "flight_player.h"

#include "host/core/native_platform.h"
#include "host/core/scenario_commands.h"

#include <algorithm>
#include <utility>

namespace web {

FlightPlayer::FlightPlayer(SessionRecording& session,
                           std::function<void(const std::string&)> diagnostics)
    : session_(session), diagnostics_(std::move(diagnostics)) {}

void FlightPlayer::play(std::string name, std::string text, int speed, uint64_t trace_from) {
    const int lines = static_cast<int>(std::ranges::count(text, '\n') +
                                       (!text.empty() && !text.ends_with('\n') ? 1 : 0));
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

void FlightPlayer::stop() {
    flight_.text.clear();
    flight_.next = 0;
    flight_.starting = false;
    std::lock_guard view(view_mutex_);
    if (view_.state != FlightView::State::idle) {
        view_.state = FlightView::State::done;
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
    return flight_.starting || (pilot_ && view_.state != FlightView::State::paused);
}

void FlightPlayer::begin(host::Host& pilot) {
    if (!pilot_) {
        PilotState state{
            .tokens = pilot.tokens().values(), .failed_keys = {}, .selection = pilot.selection()};
        for (const host::FailureKey& f : host::failure_keys) {
            if (pilot.failed(f.key)) {
                state.failed_keys.push_back(f.key);
            }
        }
        pilot_ = std::move(state);
    }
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

PilotState FlightPlayer::end() {
    const PilotState pilot = *std::exchange(pilot_, std::nullopt);
    flight_ = Flight{};
    return pilot;
}

void FlightPlayer::restore(host::Host& h, const PilotState& pilot) {
    const std::map<uint32_t, double> from = h.tokens().values();
    const auto note = [&](const std::string& line) { session_.add(line, h.frame_number()); };
    for (const auto& [token, value] : pilot.tokens) {
        const auto was = from.find(token);
        if (was == from.end() || was->second != value) {
            h.tokens().set(token, value);
            note("set " + std::to_string(token) + " " +
                 host::to_json_value(host::TraceValue{value}));
        }
    }
    for (const uint32_t key : pilot.failed_keys) {
        h.set_failure(key, true);
        note("fail " + std::to_string(key) + " on");
    }
    if (pilot.selection != 0) {
        h.select(pilot.selection);
        note("select " + std::to_string(pilot.selection));
    }
}

void FlightPlayer::frame_run() {
    if (flight_.frames_owed > 0 && playing()) {
        --flight_.frames_owed;
    }
}

void FlightPlayer::record(const host::TraceRecord& r) {
    if (flight_.runner) {
        flight_.runner->record(r);
    }
}

void FlightPlayer::play_lines(host::Host& h) {
    if (view_.state != FlightView::State::playing) {
        return;
    }
    while (flight_.frames_owed == 0) {
        if (flight_.release_after) {
            session_.add("release", h.frame_number()); // the host let go after the frames
            flight_.release_after = false;
            if (std::exchange(flight_.pause_after, false)) {
                std::lock_guard view(view_mutex_);
                view_.state = FlightView::State::paused;
                return;
            }
        }
        if (flight_.next >= flight_.text.size()) {
            std::lock_guard view(view_mutex_);
            view_.state = FlightView::State::done;
            return;
        }
        const size_t end = std::min(flight_.text.find('\n', flight_.next), flight_.text.size());
        const std::string line = flight_.text.substr(flight_.next, end - flight_.next);
        flight_.next = end + 1;
        const int number = ++flight_.line;
        std::string error;
        if (!play_line(h, line, error)) {
            std::lock_guard view(view_mutex_);
            ++view_.misses;
            view_.last_miss = view_.name + ":" + std::to_string(number) + ": " + error;
            diagnostics_("flight: " + view_.last_miss);
        }
        std::lock_guard view(view_mutex_);
        view_.line = number;
    }
}

// One line of the flight, run by the scenario runner as `gaugehost test`
// runs it (the served panel standing for any `panel` line); its frames are
// owed to the panel's own ticks. The line goes into the session, a click
// held for N frames as held until a release written once they are run.
bool FlightPlayer::play_line(host::Host& h, const std::string& text, std::string& error) {
    host::ScenarioLine line;
    if (!flight_.runner->start_line(text, line, error)) {
        return false;
    }
    flight_.frames_owed = host::scenario_frames(line);
    if (line.command == nullptr || !line.command->session_line) {
        return true;
    }
    flight_.release_after = line.hold > 0;
    session_.add(!flight_.release_after
                     ? text
                     : host::scenario_line({"click", line.words[1], std::to_string(line.numbers[0]),
                                            std::to_string(line.numbers[1])}) +
                           (line.button == host::MouseButton::right ? " right" : "") + " hold",
                 h.frame_number());
    return true;
}

} // namespace web

#include "live_panel.h"

#include "host/core/native_platform.h"
#include "host/core/placement.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <utility>

namespace web {

namespace {

using Clock = std::chrono::steady_clock;

// What a gauge shows, as text: two equal texts draw the same picture. It
// covers every element's drawing flags (the hidden bit), failure action and
// what its kind shows: a needle's angle, an icon's picture, a string's text
// and the characters the selection highlights.
std::string shown_state(const host::Host& h, size_t index) {
    const host::PlacedGauge& g = h.gauges()[index];
    std::ostringstream key;
    key << std::hexfloat << g.alive;
    for (const host::ElementState* s : g.elements) {
        key << '|' << s->path << ':' << s->element->draw_flags << ',' << s->failure_action;
        switch (s->element->kind) {
        case gauge::kind_needle:
            key << ',' << s->angle_deg;
            break;
        case gauge::kind_icon:
            key << ',' << s->index;
            break;
        case gauge::kind_string: {
            const auto [first, last] = h.highlight(*s);
            key << ',' << first << ',' << last << ',' << s->text.size() << ':' << s->text;
            break;
        }
        default:
            break;
        }
    }
    return key.str();
}

// The placement of `placements` that places a gauge: the first that can be
// placed with its module file and name.
std::optional<size_t> placing(const std::vector<Placement>& placements,
                              const host::PlacedGauge& gauge) {
    for (size_t k = 0; k < placements.size(); ++k) {
        const Placement& p = placements[k];
        if (p.problem.empty() && p.module_file == gauge.module->path() &&
            p.entry.gauge == gauge.name) {
            return k;
        }
    }
    return std::nullopt;
}

} // namespace

LivePanel::LivePanel(ResolvedPanel panel, bool strict, PictureProvider picture,
                     WindowPictureProvider window_picture,
                     std::function<void(const std::string&)> diagnostics,
                     SessionHeader session_header)
    : panel_(std::move(panel)), strict_(strict), picture_(std::move(picture)),
      window_picture_(std::move(window_picture)), diagnostics_(std::move(diagnostics)),
      session_header_(std::move(session_header)) {}

LivePanel::~LivePanel() {
    stop();
}

void LivePanel::start() {
    thread_ = std::thread([this] { run(); });
}

void LivePanel::stop() {
    {
        std::lock_guard control(control_mutex_);
        stopping_ = true;
    }
    control_changed_.notify_all();
    changed();
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool LivePanel::failed() const {
    std::lock_guard control(control_mutex_);
    return failed_;
}

// The panel thread: makes the host and places the gauges, then ticks 18
// times a second until stopped, a frame a tick (a flight played faster runs
// its speed's worth, then draws). Before a tick a flight played since is
// given its host, and a flight over gives the pilot's back. Late ticks catch
// up, but never by more than a second's worth (a message box may hold the
// thread for minutes).
// A pilot's command pulls the next frame forward, so that what it changed is
// drawn at once rather than up to a frame later: the pulled frame takes the
// scheduled one's place and the schedule restarts from it. Only a frame that
// follows a scheduled one is pulled: at most one frame a period is pulled, and
// the clock keeps its 18 frames a second between commands.
void LivePanel::run() {
    bool placed = false;
    {
        const HostTurn turn(*this);
        make_host(false);
        publish();
        placed = place_gauges(true);
    }
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / frames_per_second));
    Clock::time_point next = Clock::now() + period;
    bool last_pulled = false;
    while (placed) {
        {
            std::unique_lock control(control_mutex_);
            control_changed_.wait_until(control, next,
                                        [&] { return stopping_ || (pull_ && !last_pulled); });
            if (stopping_) {
                break;
            }
            last_pulled = Clock::now() < next;
            pull_ = false;
        }
        {
            const HostTurn turn(*this);
            if (flight_.starting) {
                placed = begin_flight();
            }
            // A flight played faster runs that many frames a tick, drawn once
            // at the end of it.
            const int frames = flight_playing() ? flight_view_.speed : 1;
            for (int k = 0; placed && k < frames && (k == 0 || flight_playing()); ++k) {
                placed = frame();
            }
            if (!placed) {
                break;
            }
            publish();
        }
        next = last_pulled ? Clock::now() + period
                           : std::max(next + period, Clock::now() - std::chrono::seconds(1));
    }
    const HostTurn turn(*this);
    flight_.runner.reset();
    host_.reset();
    host::disconnect_platform();
    host::restore_registry();
}

// Called with the host locked, on the panel thread: one frame, with the
// flight's lines due before it and the pilot's panel back after its end.
// False when the panel could not be placed again.
bool LivePanel::frame() {
    play_lines();
    if (pilot_ && !flight_active() && !end_flight()) {
        return false;
    }
    if (!pilot_ && !flight_.starting) {
        reload_modules();
    }
    host_->frame();
    if (flight_.frames_owed > 0 && flight_playing()) {
        --flight_.frames_owed;
    }
    return true;
}

// Called with the host locked: a new host at the starting state whose trace
// goes to the page (and to the flight's runner, for a flight), with the
// platform connected to it and a new session recording.
void LivePanel::make_host(bool flight) {
    host_ = std::make_unique<host::Host>(
        [this](const host::TraceRecord& r) {
            trace_.add(host::to_json_line(r));
            if (flight_.runner) {
                flight_.runner->record(r);
            }
        },
        [this](const std::string& message) { diagnostics_("warning: " + message); });
    if (module_search_) {
        host_->load_modules_from(host::LoadFrom::private_copy);
    }
    host::connect_platform(*host_, [this](const std::string& caption, const std::string& text) {
        return answer_message_box(caption, text);
    });
    if (flight) {
        flight_.runner = std::make_unique<host::ScenarioRunner>(
            *host_, host::ScenarioEnvironment{.module_search = {},
                                              .registry_deny = host::registry_deny,
                                              .registry_delete = nullptr,
                                              .sound_fail = host::sound_fail,
                                              .strict = false,
                                              .panel_served = true});
        flight_.runner->keep_records(flight_records_kept);
    }
    session_.restart(session_header_ ? session_header_(flight) : std::vector<std::string>{});
    host_->set_windows(panel_.panel.windows);
}

// Called with the host locked: places the panel's gauges, publishing after
// each when `publish_each` (at start-up: a message box during one shows the
// others). False when one could not be placed in strict mode: the panel has
// failed.
bool LivePanel::place_gauges(bool publish_each) {
    std::set<std::string> reported; // missing modules already reported
    for (const Placement& p : panel_.placements) {
        std::string error;
        if (!host::place_gauge(*host_, panel_.panel.path, p, strict_, reported, error)) {
            diagnostics_(error);
            std::lock_guard control(control_mutex_);
            failed_ = true;
            return false;
        }
        ++layout_;
        if (publish_each) {
            publish();
        }
    }
    return true;
}

// Called with the host locked: kills the gauges (their kill routines run, on
// the registry they were placed on) and places them on a new host, for a
// flight on an empty registry in memory, else on the pilot's hive. The page
// keeps the last snapshot until every gauge is placed, so that a request
// never meets the panel half placed.
bool LivePanel::replace_host(bool flight) {
    {
        // The new host loads every module file as it is now.
        std::lock_guard lock(reload_mutex_);
        changed_files_.clear();
    }
    flight_.runner.reset();
    host_.reset();
    host::disconnect_platform();
    if (flight) {
        host::set_registry_aside();
        std::lock_guard view(flight_mutex_);
        flight_view_.trace_from = trace_.last();
    } else {
        host::restore_registry();
    }
    make_host(flight);
    if (!place_gauges(false)) {
        return false;
    }
    publish();
    return true;
}

// Called with the host locked, before a frame, once a flight was played: the
// pilot's panel is set aside (or a flight playing is dropped) and the
// flight gets its own host.
bool LivePanel::begin_flight() {
    if (!pilot_) {
        pilot_ = pilot_state();
    }
    flight_.starting = false;
    return replace_host(true);
}

// Called with the host locked, once a flight is over: the pilot's panel comes
// back on the hive, with the variables, failures and selection it had,
// written at the head of the new session recording so that it replays.
bool LivePanel::end_flight() {
    const PilotState pilot = *std::exchange(pilot_, std::nullopt);
    flight_ = Flight{};
    if (!replace_host(false)) {
        return false;
    }
    restore_state(pilot, host_->tokens().values());
    publish();
    return true;
}

// Called with the host locked: the variables, failures and selection of the
// pilot's panel.
LivePanel::PilotState LivePanel::pilot_state() const {
    PilotState state{
        .tokens = host_->tokens().values(), .failed_keys = {}, .selection = host_->selection()};
    for (const host::FailureKey& f : host::failure_keys) {
        if (host_->failed(f.key)) {
            state.failed_keys.push_back(f.key);
        }
    }
    return state;
}

// Called with the host locked, at the head of a new session recording: sets
// `state` on the host and writes the lines that make it, for the variables
// where it differs from `from`.
void LivePanel::restore_state(const PilotState& state, const std::map<uint32_t, double>& from) {
    for (const auto& [token, value] : state.tokens) {
        const auto was = from.find(token);
        if (was == from.end() || was->second != value) {
            host_->tokens().set(token, value);
            note("set " + std::to_string(token) + " " +
                 host::to_json_value(host::TraceValue{value}));
        }
    }
    for (const uint32_t key : state.failed_keys) {
        host_->set_failure(key, true);
        note("fail " + std::to_string(key) + " on");
    }
    if (state.selection != 0) {
        host_->select(state.selection);
        note("select " + std::to_string(state.selection));
    }
}

HostAccess LivePanel::apply_panel(ResolvedPanel next) {
    bool flying = false;
    const HostAccess access = with_host([&](host::Host& h) {
        if (flight_active() || pilot_) {
            flying = true;
            return;
        }
        // A gauge that both panels place (its module file and name) keeps
        // running; the rest go, last first.
        std::vector<bool> kept(next.placements.size(), false);
        for (size_t i = h.gauges().size(); i-- > 0;) {
            const host::PlacedGauge& g = h.gauges()[i];
            const std::optional<size_t> p = placing(next.placements, g);
            if (!p || kept[*p]) {
                h.remove_gauge(i);
                continue;
            }
            kept[*p] = true;
            const host::PanelEntry& e = next.placements[*p].entry;
            h.move_gauge(i, e.x, e.y, e.width, e.height, e.window);
        }
        h.clear_placeholders();
        h.set_windows(next.panel.windows);
        h.set_panel_gauges(next.placements);
        std::set<std::string> reported;
        for (size_t p = 0; p < next.placements.size(); ++p) {
            std::string error;
            if (!kept[p]) {
                host::place_gauge(h, next.panel.path, next.placements[p], false, reported, error);
            }
        }
        panel_ = std::move(next);
        ++layout_;
        // Every gauge is drawn again: at its new size, or in its new slot.
        std::ranges::fill(shown_, std::string());
        layout_view_.reset(); // and every window: titles, sizes and placeholders change
        restart_recording();
    });
    return flying ? HostAccess::flight_playing : access;
}

// Called with the host locked: the panel line that placed a gauge (0 for
// none).
int LivePanel::line_of(const host::PlacedGauge& gauge) const {
    const std::optional<size_t> k = placement_of(gauge);
    return k ? panel_.placements[*k].entry.line : 0;
}

// Whether a flight is playing (not paused, not over).
bool LivePanel::flight_playing() const {
    return flight_view_.state == FlightView::State::playing;
}

// Whether a flight has been played and is not over.
bool LivePanel::flight_active() const {
    return flight_.starting || flight_view_.state == FlightView::State::playing ||
           flight_view_.state == FlightView::State::paused;
}

// Called with the host locked. A gauge whose shown state changed gets a new
// revision and a new picture.
void LivePanel::publish() {
    Snapshot next{.sequence = 0,
                  .frame = host_->frame_number(),
                  .layout = layout_,
                  .gauges = {},
                  .panel = {},
                  .tokens = {},
                  .failed_keys = {},
                  .selection = host_->selection()};
    const std::vector<host::PlacedGauge>& gauges = host_->gauges();
    views_.resize(gauges.size());
    shown_.resize(gauges.size());
    for (size_t i = 0; i < gauges.size(); ++i) {
        GaugeView& view = views_[i];
        const gauge::PixelPoint screen = host_->screen_size(i), root = host_->root_size(i);
        view.name = gauges[i].trace_name;
        view.x = gauges[i].x;
        view.y = gauges[i].y;
        view.width = screen.x;
        view.height = screen.y;
        view.root_width = root.x;
        view.root_height = root.y;
        view.window = gauges[i].window;
        view.line = line_of(gauges[i]);
        std::string shown = shown_state(*host_, i);
        if (view.revision == 0 || shown != shown_[i]) {
            shown_[i] = std::move(shown);
            ++view.revision;
            if (picture_) {
                try {
                    view.png = std::make_shared<const std::string>(picture_(*host_, i));
                } catch (const std::exception& e) {
                    diagnostics_(view.name + ": cannot draw the gauge: " + e.what());
                }
            }
        }
    }
    next.gauges = views_;
    next.panel = layout_view();
    for (uint32_t token : host_->tokens_read()) {
        next.tokens.push_back({.token = token, .value = host_->tokens().get(token)});
    }
    for (const host::FailureKey& f : host::failure_keys) {
        if (host_->failed(f.key)) {
            next.failed_keys.push_back(f.key);
        }
    }
    {
        std::lock_guard lock(snapshot_mutex_);
        next.sequence = ++sequence_;
        snapshots_.push_back(std::move(next));
        if (snapshots_.size() > snapshot_history) {
            snapshots_.pop_front();
        }
    }
    changed();
}

// Wakes the event streams: something the page shows has changed.
void LivePanel::changed() {
    {
        std::lock_guard lock(change_mutex_);
        ++changes_;
    }
    change_cv_.notify_all();
}

uint64_t LivePanel::wait_for_change(uint64_t seen, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(change_mutex_);
    change_cv_.wait_for(lock, timeout, [&] { return changes_ != seen || stopping(); });
    return changes_;
}

bool LivePanel::stopping() const {
    std::lock_guard control(control_mutex_);
    return stopping_;
}

// Called with the host locked: the windows and placeholders, made again
// when a placement changed the layout. A window's picture is drawn again only
// when its size or its placeholders changed.
std::shared_ptr<const PanelLayout> LivePanel::layout_view() {
    if (layout_view_ && layout_view_number_ == layout_) {
        return layout_view_;
    }
    auto next = std::make_shared<PanelLayout>();
    next->placeholders = host_->placeholders();
    const auto placeholders_in = [](const PanelLayout& layout, size_t w) {
        return std::count_if(layout.placeholders.begin(), layout.placeholders.end(),
                             [w](const host::Placeholder& p) { return p.window == w; });
    };
    for (size_t w = 0; w < host_->window_count(); ++w) {
        const gauge::PixelPoint size = host_->window_size(w);
        WindowView view{.title = "",
                        .visible = true,
                        .width = size.x,
                        .height = size.y,
                        .background = false,
                        .png = {}};
        if (w < host_->windows().size()) {
            view.title = host_->windows()[w].title;
            view.visible = host_->windows()[w].visible;
            view.background = host_->windows()[w].background_bmp != nullptr;
        }
        if (layout_view_ && w < layout_view_->windows.size()) {
            const WindowView& before = layout_view_->windows[w];
            if (before.width == size.x && before.height == size.y &&
                placeholders_in(*layout_view_, w) == placeholders_in(*next, w)) {
                view.png = before.png;
            }
        }
        if (!view.png && window_picture_ && size.x > 0 && size.y > 0) {
            try {
                view.png = std::make_shared<const std::string>(window_picture_(*host_, w));
            } catch (const std::exception& e) {
                diagnostics_(view.title + ": cannot draw the window: " + e.what());
            }
        }
        next->windows.push_back(std::move(view));
    }
    layout_view_number_ = layout_;
    return layout_view_ = std::move(next);
}

Snapshot LivePanel::snapshot() const {
    std::lock_guard lock(snapshot_mutex_);
    return snapshots_.empty() ? Snapshot{} : snapshots_.back();
}

std::vector<Snapshot> LivePanel::snapshots_since(uint64_t since) const {
    std::lock_guard lock(snapshot_mutex_);
    std::vector<Snapshot> out;
    for (const Snapshot& s : snapshots_) {
        if (s.sequence > since) {
            out.push_back(s);
        }
    }
    return out;
}

HostAccess LivePanel::take_host(bool give_up) {
    std::unique_lock control(control_mutex_);
    control_changed_.wait(control, [&] { return !host_held_ || (give_up && (stopping_ || box_)); });
    if (host_held_) {
        return stopping_ ? HostAccess::stopped : HostAccess::box_open;
    }
    host_held_ = true;
    return HostAccess::done;
}

void LivePanel::give_host_back() {
    {
        std::lock_guard control(control_mutex_);
        host_held_ = false;
    }
    control_changed_.notify_all();
}

HostAccess LivePanel::with_host(const std::function<void(host::Host&)>& command) {
    const HostAccess access = take_host(true);
    if (access != HostAccess::done) {
        return access;
    }
    const HostTurn turn(*this, std::adopt_lock);
    if (!host_) {
        return HostAccess::stopped;
    }
    command(*host_);
    publish();
    return HostAccess::done;
}

HostAccess LivePanel::pilot(const std::string& line,
                            const std::function<bool(host::Host&)>& command) {
    bool flying = false;
    const HostAccess access = with_host([&](host::Host& h) {
        // The host is the flight's (or about to change) unless it is paused.
        const bool paused = flight_view_.state == FlightView::State::paused;
        if (flight_.starting || (pilot_ && !paused)) {
            flying = true;
            return;
        }
        if (command(h)) {
            note(line);
        }
    });
    if (access == HostAccess::done && !flying) {
        {
            std::lock_guard control(control_mutex_);
            pull_ = true;
        }
        control_changed_.notify_all();
    }
    return flying ? HostAccess::flight_playing : access;
}

// Called with the host locked, after a command ran: writes its scenario line
// into the session, after the frames run since the last one.
void LivePanel::note(const std::string& line) {
    session_.add(line, host_->frame_number());
}

SessionContents LivePanel::session() const {
    return session_.contents(snapshot().frame);
}

bool LivePanel::play_flight(std::string name, std::string text, int speed, std::string& error) {
    if (text.size() > flight_max_bytes) {
        error =
            "the flight " + name + " is larger than " + std::to_string(flight_max_bytes) + " bytes";
        return false;
    }
    const int lines = static_cast<int>(std::ranges::count(text, '\n') +
                                       (!text.empty() && !text.ends_with('\n') ? 1 : 0));
    const HostAccess access = with_host([&](host::Host&) {
        flight_ = Flight{};
        flight_.text = std::move(text);
        flight_.starting = true;
        std::lock_guard view(flight_mutex_);
        flight_view_ = FlightView{.state = FlightView::State::playing,
                                  .name = std::move(name),
                                  .line = 0,
                                  .lines = lines,
                                  .misses = 0,
                                  .last_miss = {},
                                  .trace_from = trace_.last(),
                                  .speed = std::clamp(speed, 1, flight_max_speed)};
    });
    if (access != HostAccess::done) {
        error = access == HostAccess::box_open ? "a message box is open: press its OK first"
                                               : "the panel has stopped";
        return false;
    }
    return true;
}

// A pause during a flight's held click waits for its release, so that the
// button is held for the frames the scenario says and no more.
void LivePanel::pause_flight(bool paused) {
    with_host([&](host::Host&) {
        flight_.pause_after = paused && flight_.release_after;
        if (flight_.pause_after) {
            return;
        }
        std::lock_guard view(flight_mutex_);
        if (flight_view_.state == FlightView::State::playing && paused) {
            flight_view_.state = FlightView::State::paused;
        } else if (flight_view_.state == FlightView::State::paused && !paused) {
            flight_view_.state = FlightView::State::playing;
        }
    });
}

bool LivePanel::set_flight_speed(int speed, HostAccess& access) {
    bool set = false;
    access = with_host([&](host::Host&) {
        if (flight_active()) {
            std::lock_guard view(flight_mutex_);
            flight_view_.speed = std::clamp(speed, 1, flight_max_speed);
            set = true;
        }
    });
    return set;
}

// The flight's host goes before the next frame, and the pilot's comes back.
void LivePanel::stop_flight() {
    with_host([&](host::Host&) {
        flight_.text.clear();
        flight_.next = 0;
        flight_.starting = false;
        std::lock_guard view(flight_mutex_);
        if (flight_view_.state != FlightView::State::idle) {
            flight_view_.state = FlightView::State::done;
        }
    });
}

FlightView LivePanel::flight() const {
    std::lock_guard view(flight_mutex_);
    return flight_view_;
}

// Called on the panel thread before each frame, with the host locked: while
// the flight plays and owes no frames, its next lines run. A line owes the
// frames the scenario runner would run after it (`frame N`, `click ... hold
// N`). A line that fails (an expect missed) is counted and shown; the
// flight goes on.
void LivePanel::play_lines() {
    if (flight_view_.state != FlightView::State::playing) {
        return;
    }
    while (flight_.frames_owed == 0) {
        if (flight_.release_after) {
            note("release"); // the host let go after the frames
            flight_.release_after = false;
            if (std::exchange(flight_.pause_after, false)) {
                std::lock_guard view(flight_mutex_);
                flight_view_.state = FlightView::State::paused;
                return;
            }
        }
        if (flight_.next >= flight_.text.size()) {
            std::lock_guard view(flight_mutex_);
            flight_view_.state = FlightView::State::done;
            return;
        }
        const size_t end = std::min(flight_.text.find('\n', flight_.next), flight_.text.size());
        const std::string line = flight_.text.substr(flight_.next, end - flight_.next);
        flight_.next = end + 1;
        const int number = ++flight_.line;
        std::string error;
        if (!play_line(line, error)) {
            std::lock_guard view(flight_mutex_);
            ++flight_view_.misses;
            flight_view_.last_miss =
                flight_view_.name + ":" + std::to_string(number) + ": " + error;
            diagnostics_("flight: " + flight_view_.last_miss);
        }
        std::lock_guard view(flight_mutex_);
        flight_view_.line = number;
    }
}

// One line of the flight, run by the scenario runner as `gaugehost test`
// runs it (the served panel standing for any `panel` line); its frames are
// owed to the panel's own ticks. The line goes into the session, a click
// held for N frames as held until a release written once they are run.
bool LivePanel::play_line(const std::string& text, std::string& error) {
    host::ScenarioLine line;
    if (!flight_.runner->start_line(text, line, error)) {
        return false;
    }
    flight_.frames_owed = host::scenario_frames(line);
    if (line.command == nullptr || !line.command->session_line) {
        return true;
    }
    flight_.release_after = line.hold > 0;
    note(!flight_.release_after
             ? text
             : host::scenario_line({"click", line.words[1], std::to_string(line.numbers[0]),
                                    std::to_string(line.numbers[1])}) +
                   (line.button == host::MouseButton::right ? " right" : "") + " hold");
    return true;
}

// The message-box answer: called on the thread that has the host locked
// (the panel thread, or a request's); it waits for the page's OK.
int LivePanel::answer_message_box(const std::string& caption, const std::string& text) {
    std::unique_lock control(control_mutex_);
    if (!stopping_) {
        box_ = MessageBox{.id = ++boxes_, .caption = caption, .text = text};
        control.unlock();
        control_changed_.notify_all(); // requests waiting for the host give up
        changed();
        control.lock();
        control_changed_.wait(control, [this] { return !box_ || stopping_; });
        box_.reset();
    }
    constexpr int id_ok = 1;
    return id_ok;
}

std::optional<MessageBox> LivePanel::message_box() const {
    std::lock_guard control(control_mutex_);
    return box_;
}

bool LivePanel::dismiss_message_box(uint64_t id) {
    {
        std::lock_guard control(control_mutex_);
        if (!box_ || box_->id != id) {
            return false;
        }
        box_.reset();
    }
    control_changed_.notify_all();
    changed();
    return true;
}

} // namespace web

namespace web {

namespace {

// Whether two paths name the same file, also when it is missing.
bool same_file(const std::string& a, const std::string& b) {
    std::error_code ec;
    return !a.empty() && !b.empty() &&
           std::filesystem::weakly_canonical(a, ec) == std::filesystem::weakly_canonical(b, ec);
}

} // namespace

void LivePanel::reload_in_place(std::vector<std::string> search) {
    module_search_ = std::move(search);
}

void LivePanel::module_changed(const std::string& file) {
    std::lock_guard lock(reload_mutex_);
    changed_files_.insert(file);
}

std::vector<Notice> LivePanel::notices() const {
    std::lock_guard lock(notice_mutex_);
    return {notices_.begin(), notices_.end()};
}

// A notice for the page, and the same line on the diagnostics.
void LivePanel::notice(const std::string& text) {
    diagnostics_(text);
    {
        std::lock_guard lock(notice_mutex_);
        notices_.push_back({.id = ++notice_count_, .text = text});
        if (notices_.size() > notices_kept) {
            notices_.pop_front();
        }
    }
    changed();
}

// Called with the host locked, before a frame of the pilot's panel: reloads
// the module files changed since the last frame. When the panel changed, the
// page gets the new layout and every gauge's picture drawn again (a module
// rebuilt may draw differently), and a new session recording starts with the
// aircraft as it is, so that a session saved from now on replays.
void LivePanel::reload_modules() {
    std::set<std::string> files;
    {
        std::lock_guard lock(reload_mutex_);
        files.swap(changed_files_);
    }
    bool reloaded = false;
    for (const std::string& file : files) {
        reloaded = reload_module(file) || reloaded;
    }
    if (!reloaded) {
        return;
    }
    ++layout_;
    shown_.assign(shown_.size(), std::string());
    restart_recording();
    publish();
}

// One module file: the placements it serves (and those whose module was not
// found, when it is that file now) are taken off and placed again in panel
// order. False when the panel did not change.
bool LivePanel::reload_module(const std::string& file) {
    std::vector<size_t> affected;
    std::vector<std::string> found(panel_.placements.size());
    for (size_t k = 0; k < panel_.placements.size(); ++k) {
        const Placement& p = panel_.placements[k];
        if (p.module_file.empty() && p.entry.problem.empty()) {
            std::string ambiguity;
            found[k] = host::find_module(panel_.panel, p.entry.module, *module_search_, ambiguity);
        }
        if (same_file(p.module_file.empty() ? found[k] : p.module_file, file)) {
            affected.push_back(k);
        }
    }
    if (affected.empty()) {
        return false; // a file no gauge of the panel uses
    }
    const std::string name = std::filesystem::path(file).filename().string();
    for (const host::PlacedGauge& g : host_->gauges()) {
        if (same_file(g.module->path(), file) && g.module->digest() &&
            g.module->digest() == host::file_digest(file)) {
            notice(name + " not reloaded: its file holds the bytes already loaded");
            return false;
        }
    }
    // A new build that does not load (cut short, no module) leaves the last
    // good one running, where one runs.
    if (std::ranges::any_of(host_->gauges(), [&](const host::PlacedGauge& g) {
            return same_file(g.module->path(), file);
        })) {
        std::string error;
        if (!host::Module::open(file, error, host::LoadFrom::private_copy)) {
            notice(name + " not reloaded: " + error + "; its last good build goes on");
            return false;
        }
    }
    for (const size_t k : affected) {
        Placement& p = panel_.placements[k];
        if (p.module_file.empty()) {
            p.module_file = found[k];
            p.problem.clear();
        }
        host_->unload_module(p.module_file);
        host_->remove_placeholder(p.entry.line);
    }
    std::set<std::string> reported;
    std::string why;
    size_t placed = 0;
    for (const size_t k : affected) {
        const size_t before = host_->gauges().size();
        std::string error; // none: placing not strictly makes a placeholder
        host::place_gauge(*host_, panel_.panel.path, panel_.placements[k], false, reported, error);
        if (host_->gauges().size() == before) {
            why = host_->placeholders().back().why;
            continue;
        }
        ++placed;
        size_t position = 0;
        for (size_t i = 0; i < before; ++i) {
            position += placement_of(host_->gauges()[i]) < k ? 1 : 0;
        }
        host_->move_in_order(before, position);
    }
    std::string text = placed == 0 ? name + " not loaded"
                                   : name + " reloaded (" + std::to_string(placed) +
                                         (placed == 1 ? " gauge)" : " gauges)");
    if (!why.empty()) {
        text += ": " + why + " (a placeholder until it loads)";
    }
    notice(text);
    return true;
}

// The placement that placed a gauge.
std::optional<size_t> LivePanel::placement_of(const host::PlacedGauge& gauge) const {
    return placing(panel_.placements, gauge);
}

// Called with the host locked: a new session recording from this frame on,
// headed by the aircraft's variables, the failures and the selection as they
// are, so that a replay from the starting state goes on from here.
void LivePanel::restart_recording() {
    session_.restart(session_header_ ? session_header_(false) : std::vector<std::string>{},
                     host_->frame_number());
    for (const auto& [token, value] : host_->tokens().values()) {
        note("set " + std::to_string(token) + " " + host::to_json_value(host::TraceValue{value}));
    }
    for (const host::FailureKey& f : host::failure_keys) {
        if (host_->failed(f.key)) {
            note("fail " + std::to_string(f.key) + " on");
        }
    }
    if (host_->selection() != 0) {
        note("select " + std::to_string(host_->selection()));
    }
}

} // namespace web

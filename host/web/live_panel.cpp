#include "live_panel.h"

#include "host/core/native_platform.h"

#include <utility>

namespace web {

namespace {

HostAccess access_of(host::Turn turn) {
    switch (turn) {
    case host::Turn::done:
        return HostAccess::done;
    case host::Turn::box_open:
        return HostAccess::box_open;
    case host::Turn::stopped:
        break;
    }
    return HostAccess::stopped;
}

} // namespace

LivePanel::LivePanel(ResolvedPanel panel, bool strict, PictureProvider picture,
                     WindowPictureProvider window_picture,
                     std::function<void(const std::string&)> diagnostics,
                     SessionHeader session_header)
    : diagnostics_(std::move(diagnostics)), session_header_(std::move(session_header)),
      view_(
          std::move(picture), std::move(window_picture),
          [this](const host::PlacedGauge& g) { return placements_.line_of(g); }, diagnostics_),
      placements_(std::move(panel), strict, diagnostics_), flight_(session_, diagnostics_),
      reload_(diagnostics_, [this] { view_.changed(); }),
      loop_(host::PanelSteps{.start = [this] { return start_panel(); },
                             .before_frame = [this](bool first) { return before_frame(first); },
                             .after_frame = [this] { flight_.frame_run(); },
                             .finish = [this] { finish(); }},
            // The hosts' messages are warnings, as run writes them.
            [this](const std::string& message) { diagnostics_("warning: " + message); }) {
    loop_.observe(observer_);
}

LivePanel::~LivePanel() {
    stop();
}

void LivePanel::start() {
    loop_.start();
}

void LivePanel::stop() {
    loop_.stop();
}

bool LivePanel::failed() const {
    return loop_.failed();
}

bool LivePanel::stopping() const {
    return loop_.stopping();
}

// The start step: the pilot's host, published at once and after each gauge
// placed (a message box during one shows the others).
bool LivePanel::start_panel() {
    make_host(false);
    host::Host& h = *loop_.host();
    view_.publish(h);
    return placements_.place_all(h, [&] {
        view_.layout_changed();
        view_.publish(h);
    });
}

// Before each frame: at a tick's first, a flight played since gets its host,
// and the tick's frames are counted (a flight played faster runs that many,
// drawn once at the end); then the flight's lines due, the pilot's panel back
// after a flight's end, and the modules changed on the pilot's panel (a
// flight's end, which places every gauge afresh, takes them in).
host::FrameStep LivePanel::before_frame(bool first) {
    if (first) {
        if (flight_.starting() && !begin_flight()) {
            return host::FrameStep::failed;
        }
        frames_left_ = flight_.playing() ? flight_.speed() : 1;
    } else if (--frames_left_ == 0 || !flight_.playing()) {
        return host::FrameStep::end_tick;
    }
    flight_.play_lines(*loop_.host());
    if (flight_.pilot_aside() && !flight_.active() && !end_flight()) {
        return host::FrameStep::failed;
    }
    if (!flight_.pilot_aside() && !flight_.starting()) {
        host::Host& h = *loop_.host();
        // When the panel changed, the page gets the new layout and every
        // gauge's picture drawn again (a module rebuilt may draw
        // differently), and a new session recording starts with the
        // aircraft as it is, so that a session saved from now on replays.
        if (reload_.reload(h, placements_)) {
            view_.layout_changed();
            view_.redraw(false);
            restart_recording(h);
            view_.publish(h);
        }
    }
    return host::FrameStep::run;
}

// The finish step: the gauges killed on the panel thread (their kill
// routines run), the platform let go and the pilot's hive back.
void LivePanel::finish() {
    flight_.detach();
    loop_.drop_host();
    host::disconnect_platform();
    host::restore_registry();
}

void LivePanel::Observer::ticked(host::Host& h) {
    panel_.view_.publish(h);
}

void LivePanel::Observer::record(const host::TraceRecord& r) {
    panel_.trace_.add(host::to_json_line(r));
    panel_.flight_.record(r);
}

void LivePanel::Observer::box_changed() {
    panel_.view_.changed();
}

void LivePanel::Observer::stopping() {
    panel_.view_.stop();
}

// With the host's turn: a new host at the starting state whose trace goes to
// the page (and to the flight's runner, for a flight), with the platform
// connected to it and a new session recording.
void LivePanel::make_host(bool flight) {
    const uint64_t trace_from = trace_.last();
    host::Host& h = loop_.make_host();
    if (reload_.enabled()) {
        h.load_modules_from(host::LoadFrom::private_copy);
    }
    host::connect_platform(h, [this](const std::string& caption, const std::string& text) {
        return loop_.hold_for_box(caption, text);
    });
    if (flight) {
        flight_.attach(h, trace_from);
    }
    session_.restart(session_header(flight));
    h.set_windows(placements_.panel().panel.windows);
}

// With the host's turn: kills the gauges (their kill routines run, on the
// registry they were placed on) and places them on a new host, for a flight
// on an empty registry in memory, else on the pilot's hive. The page keeps
// the last snapshot until every gauge is placed, so that a request never
// meets the panel half placed.
bool LivePanel::replace_host(bool flight) {
    reload_.forget_changes(); // the new host loads every module file as it is now
    flight_.detach();
    loop_.drop_host();
    host::disconnect_platform();
    if (flight) {
        host::set_registry_aside();
    } else {
        host::restore_registry();
    }
    make_host(flight);
    host::Host& h = *loop_.host();
    if (!placements_.place_all(h, [this] { view_.layout_changed(); })) {
        return false;
    }
    view_.publish(h);
    return true;
}

// On the panel thread, before a frame, once a flight was played: the pilot's
// panel is set aside (or a flight playing is dropped) and the flight gets
// its own host.
bool LivePanel::begin_flight() {
    flight_.begin(*loop_.host());
    return replace_host(true);
}

// On the panel thread, once a flight is over: the pilot's panel comes back
// on the hive, with the variables, failures and selection it had, written at
// the head of the new session recording so that it replays.
bool LivePanel::end_flight() {
    const PilotState pilot = flight_.end();
    if (!replace_host(false)) {
        return false;
    }
    host::Host& h = *loop_.host();
    flight_.restore(h, pilot);
    view_.publish(h);
    return true;
}

// With the host's turn: a new session recording from this frame on, headed
// by the aircraft's variables, the failures and the selection as they are,
// so that a replay from the starting state goes on from here.
void LivePanel::restart_recording(host::Host& h) {
    session_.restart(session_header(false), h.frame_number());
    const auto note = [&](const std::string& line) { session_.add(line, h.frame_number()); };
    for (const auto& [token, value] : h.tokens().values()) {
        note("set " + std::to_string(token) + " " + host::to_json_value(host::TraceValue{value}));
    }
    for (const host::FailureKey& f : host::failure_keys) {
        if (h.failed(f.key)) {
            note("fail " + std::to_string(f.key) + " on");
        }
    }
    if (h.selection() != 0) {
        note("select " + std::to_string(h.selection()));
    }
}

std::vector<std::string> LivePanel::session_header(bool flight) const {
    return session_header_ ? session_header_(flight) : std::vector<std::string>{};
}

Snapshot LivePanel::snapshot() const {
    return view_.snapshot();
}

std::vector<Snapshot> LivePanel::snapshots_since(uint64_t since) const {
    return view_.snapshots_since(since);
}

uint64_t LivePanel::wait_for_change(uint64_t seen, std::chrono::milliseconds timeout) const {
    return view_.wait_for_change(seen, timeout);
}

HostAccess LivePanel::with_host(const std::function<void(host::Host&)>& command) {
    return access_of(loop_.command([&](host::Host& h) {
        command(h);
        view_.publish(h);
        return false;
    }));
}

HostAccess LivePanel::pilot(const std::string& line,
                            const std::function<bool(host::Host&)>& command) {
    bool flying = false;
    const HostAccess access = access_of(loop_.command([&](host::Host& h) {
        flying = flight_.holds_pilot();
        if (!flying && command(h)) {
            session_.add(line, h.frame_number());
        }
        view_.publish(h);
        return !flying; // what it did is drawn at once
    }));
    return flying ? HostAccess::flight_playing : access;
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
    const HostAccess access = with_host(
        [&](host::Host&) { flight_.play(std::move(name), std::move(text), speed, trace_.last()); });
    if (access != HostAccess::done) {
        error = access == HostAccess::box_open ? "a message box is open: press its OK first"
                                               : "the panel has stopped";
        return false;
    }
    return true;
}

void LivePanel::pause_flight(bool paused) {
    with_host([&](host::Host&) { flight_.pause(paused); });
}

bool LivePanel::set_flight_speed(int speed, HostAccess& access) {
    bool set = false;
    access = with_host([&](host::Host&) { set = flight_.set_speed(speed); });
    return set;
}

void LivePanel::stop_flight() {
    with_host([&](host::Host&) { flight_.stop(); });
}

FlightView LivePanel::flight() const {
    return flight_.view();
}

HostAccess LivePanel::apply_panel(ResolvedPanel next) {
    bool flying = false;
    const HostAccess access = with_host([&](host::Host& h) {
        if (flight_.active() || flight_.pilot_aside()) {
            flying = true;
            return;
        }
        placements_.apply(h, std::move(next));
        view_.layout_changed();
        view_.redraw(true); // every gauge at its new size or slot, every window
        restart_recording(h);
    });
    return flying ? HostAccess::flight_playing : access;
}

std::optional<MessageBox> LivePanel::message_box() const {
    return loop_.message_box();
}

bool LivePanel::dismiss_message_box(uint64_t id) {
    return loop_.answer_box(id);
}

void LivePanel::reload_in_place(std::vector<std::string> search) {
    reload_.enable(std::move(search));
}

void LivePanel::module_changed(const std::string& file) {
    reload_.module_changed(file);
}

std::vector<Notice> LivePanel::notices() const {
    return reload_.notices();
}

void LivePanel::notice(const std::string& text) {
    reload_.notice(text);
}

} // namespace web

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
      placements_(std::move(panel), strict, diagnostics_), flight_(diagnostics_),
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

void LivePanel::link_aircraft(host::AircraftLink* link, std::function<LinkView()> view) {
    link_ = link;
    link_view_ = std::move(view);
}

std::optional<LinkView> LivePanel::link_view() const {
    if (!link_view_) {
        return std::nullopt;
    }
    return link_view_();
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
// placed, with the gauges yet to be placed as placeholders (a message box
// during one shows the others, placed or waiting).
bool LivePanel::start_panel() {
    make_host();
    host::Host& h = *loop_.host();
    h.set_waiting(placements_.waiting(0));
    view_.publish(h);
    return placements_.place_all(h, [&](std::vector<host::Placeholder> waiting) {
        h.set_waiting(std::move(waiting));
        view_.layout_changed();
        view_.publish(h);
    });
}

// Before each frame: at a tick's first, a flight played since gets its host,
// and the tick's frames are counted (a flight played faster runs that many,
// drawn once at the end); then the flight's lines due, the pilot's host back
// after a flight's end, and the modules changed on the pilot's panel (those
// changed during a flight once it is back).
host::FrameStep LivePanel::before_frame(bool first) {
    if (first) {
        if (flight_.starting()) {
            begin_flight();
        }
        frames_left_ = flight_.playing() ? flight_.speed() : 1;
    } else if (--frames_left_ == 0 || !flight_.playing()) {
        return host::FrameStep::end_tick;
    }
    flight_.play_lines();
    if (flight_.pilot_aside() && !flight_.active()) {
        end_flight();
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

// The finish step: the pilot's host back from a flight, its gauges killed
// on the panel thread (their kill routines run, on the pilot's hive), and
// the platform let go.
void LivePanel::finish() {
    if (flight_.pilot_aside()) {
        end_flight();
    }
    loop_.drop_host();
    host::disconnect_platform();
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

// With the host's turn: the platform's stand-ins (registry observer,
// message boxes, sounds) serve `h`.
void LivePanel::connect_platform(host::Host& h) {
    host::connect_platform(h, [this](const std::string& caption, const std::string& text) {
        return loop_.hold_for_box(caption, text);
    });
}

// The start step's: the pilot's host at the starting state, with the
// platform connected to it and a new session recording.
void LivePanel::make_host() {
    host::Host& h = loop_.make_host();
    if (reload_.enabled()) {
        h.load_modules_from(host::LoadFrom::private_copy);
    }
    connect_platform(h);
    h.set_aircraft_link(link_);
    session_.restart(session_header());
    h.set_windows(placements_.panel().panel.windows);
}

// On the panel thread, before a frame, once a flight was played: the
// pilot's host is set aside as it is (its gauges, modules and aircraft
// waiting, its hive too) and the flight gets a host of its own at the
// starting state, on an empty registry in memory, whose trace goes to the
// page and to the flight's runner. Its modules are private copies, so that
// their state is their own. A flight playing is dropped first (its gauges
// killed on its registry). The page keeps the last snapshot until every
// gauge is placed, so that a request never meets the panel half placed. A
// gauge that can't be placed on the flight's host (its module file cut short
// by a rebuild meanwhile) is a placeholder there, also for a strict panel:
// the flight fails its lines, the panel runs on.
void LivePanel::begin_flight() {
    flight_.detach();
    pressed_on_flight_ = false;
    if (flight_.pilot_aside()) {
        loop_.drop_host();
    } else {
        pilot_frame_ = loop_.host()->frame_number();
        loop_.set_host_aside();
    }
    flight_.begin();
    host::disconnect_platform();
    host::set_registry_aside();
    const uint64_t trace_from = trace_.last();
    host::Host& h = loop_.make_host();
    h.load_modules_from(host::LoadFrom::private_copy);
    connect_platform(h);
    flight_.attach(h, trace_from);
    h.set_windows(placements_.panel().panel.windows);
    placements_.place_all(
        h, [this](auto) { view_.layout_changed(); }, PanelPlacements::Strictness::never);
    view_.publish(h);
}

// On the panel thread, once a flight is over: its host goes (its gauges
// killed on its registry), and the pilot's comes back with its hive and the
// platform, to go on where it was; so does its session recording.
void LivePanel::end_flight() {
    flight_.detach();
    pressed_on_flight_ = false;
    loop_.drop_host();
    host::disconnect_platform();
    host::restore_registry();
    loop_.bring_host_back();
    flight_.end(trace_.last());
    pilot_frame_ = -1;
    host::Host& h = *loop_.host();
    connect_platform(h);
    view_.layout_changed();
    view_.publish(h);
}

// With the host's turn: a new session recording from this frame on, headed
// by the aircraft's variables, the failures and the selection as they are,
// so that a replay from the starting state goes on from here.
void LivePanel::restart_recording(host::Host& h) {
    session_.restart(session_header(), h.frame_number());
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

std::vector<std::string> LivePanel::session_header() const {
    return session_header_ ? session_header_() : std::vector<std::string>{};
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
    return pilot([&](host::Host& h) { return command(h) ? line : std::string(); });
}

HostAccess LivePanel::press(size_t index, gauge::PixelPoint at, host::MouseButton button,
                            const std::string& click) {
    return pilot([&](host::Host& h) {
        const bool pulled = loop_.pull_granted();
        h.click(index, at.x, at.y, button, host::Host::hold_until_release, pulled);
        pressed_on_flight_ = flight_.pilot_aside();
        return click + (pulled ? " pulled hold" : " hold");
    });
}

HostAccess LivePanel::release() {
    return pilot([&](host::Host& h) {
        h.release();
        pressed_on_flight_ = false;
        return std::string("release");
    });
}

HostAccess LivePanel::pilot(const std::function<std::string(host::Host&)>& command) {
    bool flying = false;
    const HostAccess access = access_of(loop_.command([&](host::Host& h) {
        flying = flight_.holds_pilot();
        if (!flying) {
            const std::string line = command(h);
            // During a paused flight the host is the flight's: what is done
            // on it is no part of the pilot's session.
            if (!line.empty() && !flight_.pilot_aside()) {
                session_.add(line, h.frame_number());
            }
        }
        view_.publish(h);
        return !flying; // what it did is drawn at once
    }));
    return flying ? HostAccess::flight_playing : access;
}

SessionContents LivePanel::session() const {
    const int64_t aside = pilot_frame_;
    return session_.contents(aside >= 0 ? aside : snapshot().frame);
}

bool LivePanel::play_flight(std::string name, std::string text, int speed, std::string& error) {
    if (text.size() > flight_max_bytes) {
        error =
            "the flight " + name + " is larger than " + std::to_string(flight_max_bytes) + " bytes";
        return false;
    }
    const HostAccess access = with_host([&](host::Host& h) {
        // The pilot's commands wait from here: a button held on the pilot's
        // host is let go now, as the pilot's release would have been.
        if (!flight_.pilot_aside() && h.holding()) {
            h.release();
            session_.add("release", h.frame_number());
        }
        flight_.play(std::move(name), std::move(text), speed, trace_.last());
    });
    if (access != HostAccess::done) {
        error = access == HostAccess::box_open ? "a message box is open: press its OK first"
                                               : "the panel has stopped";
        return false;
    }
    return true;
}

HostAccess LivePanel::pause_flight(bool paused) {
    return with_host([&](host::Host& h) {
        if (!paused && std::exchange(pressed_on_flight_, false)) {
            h.release();
        }
        flight_.pause(paused);
    });
}

bool LivePanel::set_flight_speed(int speed, HostAccess& access) {
    bool set = false;
    access = with_host([&](host::Host&) { set = flight_.set_speed(speed); });
    return set;
}

HostAccess LivePanel::stop_flight() {
    return with_host([&](host::Host&) { flight_.stop(); });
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

#include "live_panel.h"

#include "host/core/native_platform.h"
#include "host/core/placement.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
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

// Whether scenario words are a click held open (`click G X Y [right] hold`).
bool is_open_hold(const std::string& line) {
    return line.starts_with("click ") && line.ends_with(" hold");
}

// A held click followed by its release becomes one line: `click ... hold`,
// `frame K`, `release` reads `click ... hold K` (or a plain click when no
// frame ran between). Anything else stays as it is.
std::vector<std::string> fold_holds(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (is_open_hold(lines[i])) {
            const std::string click = lines[i].substr(0, lines[i].size() - 5);
            if (i + 1 < lines.size() && lines[i + 1] == "release") {
                out.push_back(click);
                ++i;
                continue;
            }
            if (i + 2 < lines.size() && lines[i + 1].starts_with("frame ") &&
                lines[i + 2] == "release") {
                out.push_back(click + " hold " + lines[i + 1].substr(6));
                i += 2;
                continue;
            }
        }
        out.push_back(lines[i]);
    }
    return out;
}

} // namespace

LivePanel::LivePanel(ResolvedPanel panel, bool strict, PictureProvider picture,
                     WindowPictureProvider window_picture,
                     std::function<void(const std::string&)> diagnostics)
    : panel_(std::move(panel)), strict_(strict), picture_(std::move(picture)),
      window_picture_(std::move(window_picture)), diagnostics_(std::move(diagnostics)) {}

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

// The panel thread: makes the host, places the gauges one by one (publishing
// after each, so a message box during one shows the others), then runs frames
// at 18 a second until stopped. Late frames catch up, but never by more than
// a second's worth (a message box may hold the thread for minutes).
void LivePanel::run() {
    {
        const HostTurn turn(*this);
        host_ = std::make_unique<host::Host>(
            [this](const host::TraceRecord& r) {
                trace_.add(host::to_json_line(r));
                if (flight_.runner) {
                    flight_.runner->record(r);
                }
            },
            diagnostics_);
        host::connect_platform(*host_, [this](const std::string& caption, const std::string& text) {
            return answer_message_box(caption, text);
        });
        host_->set_windows(panel_.panel.windows);
        publish();
    }
    bool placed = true;
    std::set<std::string> reported; // missing modules already reported
    for (const Placement& p : panel_.placements) {
        const HostTurn turn(*this);
        std::string error;
        placed = host::place_gauge(*host_, panel_.panel.path, p, strict_, reported, error);
        if (!placed) {
            diagnostics_(error);
            std::lock_guard control(control_mutex_);
            failed_ = true;
            break;
        }
        ++layout_;
        publish();
    }
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / frames_per_second));
    Clock::time_point next = Clock::now() + period;
    while (placed) {
        {
            std::unique_lock control(control_mutex_);
            if (control_changed_.wait_until(control, next, [this] { return stopping_; })) {
                break;
            }
        }
        {
            const HostTurn turn(*this);
            play_lines();
            host_->frame();
            if (flight_.frames_owed > 0 && flight_view_.state == FlightView::State::playing) {
                --flight_.frames_owed;
            }
            publish();
        }
        next = std::max(next + period, Clock::now() - std::chrono::seconds(1));
    }
    const HostTurn turn(*this);
    flight_.runner.reset();
    host_.reset();
    host::disconnect_platform();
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
        WindowView view{.title = "", .visible = true, .width = size.x, .height = size.y, .png = {}};
        if (w < host_->windows().size()) {
            view.title = host_->windows()[w].title;
            view.visible = host_->windows()[w].visible;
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
        if (flight_view_.state == FlightView::State::playing) {
            flying = true;
            return;
        }
        if (command(h)) {
            note(line);
        }
    });
    return flying ? HostAccess::flight_playing : access;
}

// Called with the host locked, after a command ran: writes its scenario line
// into the session, after the frames run since the last one.
void LivePanel::note(const std::string& line) {
    std::lock_guard lock(session_mutex_);
    const int64_t frame = host_->frame_number();
    if (frame > session_frame_) {
        session_.push_back("frame " + std::to_string(frame - session_frame_));
        session_frame_ = frame;
    }
    session_.push_back(line);
}

std::string LivePanel::session_scenario(const std::vector<std::string>& preamble) const {
    const int64_t frame = snapshot().frame;
    std::lock_guard lock(session_mutex_);
    std::vector<std::string> lines = session_;
    if (frame > session_frame_) {
        lines.push_back("frame " + std::to_string(frame - session_frame_));
    }
    std::string text;
    for (const std::string& line : preamble) {
        text += line + "\n";
    }
    for (const std::string& line : fold_holds(lines)) {
        text += line + "\n";
    }
    return text;
}

bool LivePanel::play_flight(const std::string& file, std::string& error) {
    // Only a regular file: a device or a pipe (/dev/zero) could be read
    // without end.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        error = "the flight " + file + " is no regular file";
        return false;
    }
    std::ifstream in(file);
    if (!in) {
        error = "cannot read the flight " + file;
        return false;
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    const HostAccess access = with_host([&](host::Host& h) {
        flight_ = Flight{.lines = std::move(lines),
                         .dir = std::filesystem::path(file).parent_path().string(),
                         .next = 0,
                         .frames_owed = 0,
                         .release_after = false,
                         .runner = std::make_unique<host::ScenarioRunner>(
                             h, host::ScenarioEnvironment{.module_search = {},
                                                          .registry_deny = host::registry_deny,
                                                          .registry_delete = nullptr,
                                                          .sound_fail = host::sound_fail,
                                                          .strict = false})};
        std::lock_guard view(flight_mutex_);
        flight_view_ = FlightView{.state = FlightView::State::playing,
                                  .file = file,
                                  .line = 0,
                                  .lines = static_cast<int>(flight_.lines.size()),
                                  .misses = 0,
                                  .last_miss = {}};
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

void LivePanel::stop_flight() {
    with_host([&](host::Host& h) {
        if (flight_.release_after) {
            h.release();
            note("release");
        }
        flight_ = Flight{};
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
// the flight plays and owes no frames, its next lines run. `frame N` owes N
// frames; `click ... hold N` holds the button for N frames and lets go
// before the next line, as the scenario runner does. A line that fails (an
// expect missed) is counted and shown; the flight goes on.
void LivePanel::play_lines() {
    if (flight_view_.state != FlightView::State::playing) {
        return;
    }
    std::vector<std::string> words;
    while (flight_.frames_owed == 0) {
        if (flight_.release_after) {
            host_->release();
            note("release");
            flight_.release_after = false;
            if (std::exchange(flight_.pause_after, false)) {
                std::lock_guard view(flight_mutex_);
                flight_view_.state = FlightView::State::paused;
                return;
            }
        }
        if (flight_.next >= flight_.lines.size()) {
            flight_.runner.reset();
            std::lock_guard view(flight_mutex_);
            flight_view_.state = FlightView::State::done;
            return;
        }
        const size_t number = ++flight_.next;
        std::string error;
        if (!play_line(flight_.lines[number - 1], error)) {
            std::lock_guard view(flight_mutex_);
            ++flight_view_.misses;
            flight_view_.last_miss =
                flight_view_.file + ":" + std::to_string(number) + ": " + error;
            diagnostics_("flight: " + flight_view_.last_miss);
        }
        std::lock_guard view(flight_mutex_);
        flight_view_.line = static_cast<int>(number);
    }
}

// One line of the flight. Frames are owed to the panel's own ticks; the
// served panel stands for any `panel` line; the rest goes to the scenario
// runner and, but for expectations, into the session.
bool LivePanel::play_line(const std::string& line, std::string& error) {
    std::vector<std::string> w;
    if (!host::split_words(line, w)) {
        error = "unterminated quote";
        return false;
    }
    if (w.empty() || w[0] == "panel") {
        return true;
    }
    if (w[0] == "frame") {
        int64_t n = 1;
        if (w.size() > 2 ||
            (w.size() == 2 &&
             (std::from_chars(w[1].data(), w[1].data() + w[1].size(), n).ec != std::errc() ||
              n < 0))) {
            error = "expected: frame [N]";
            return false;
        }
        flight_.frames_owed = n;
        return true;
    }
    std::string run = line;
    int64_t hold = 0;
    if (w[0] == "click" && w.size() >= 2 && w[w.size() - 2] == "hold" &&
        std::from_chars(w.back().data(), w.back().data() + w.back().size(), hold).ec ==
            std::errc() &&
        hold > 0) {
        // Held open here, and let go once the frames are run.
        run = line.substr(0, line.rfind("hold")) + "hold";
    }
    std::istringstream script(run);
    const std::string name = "flight";
    if (!flight_.runner->run(script, name, error)) {
        error = error.substr(std::min(error.size(), name.size() + 4)); // drop "flight:1: "
        return false;
    }
    if (w[0] != "expect") {
        note(hold > 0 ? run : line);
    }
    if (hold > 0) {
        flight_.frames_owed = hold;
        flight_.release_after = true;
    }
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

#include "live_panel.h"

#include "host/core/native_platform.h"
#include "host/core/placement.h"

#include <algorithm>
#include <set>
#include <sstream>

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
        std::lock_guard lock(host_mutex_);
        host_ = std::make_unique<host::Host>(
            [this](const host::TraceRecord& r) { trace_.add(host::to_json_line(r)); },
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
        std::lock_guard lock(host_mutex_);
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
            std::lock_guard lock(host_mutex_);
            host_->frame();
            publish();
        }
        next = std::max(next + period, Clock::now() - std::chrono::seconds(1));
    }
    std::lock_guard lock(host_mutex_);
    host_.reset();
    host::disconnect_platform();
}

// Called with the host locked. A gauge whose shown state changed gets a new
// revision and a new picture.
void LivePanel::publish() {
    Snapshot next{.frame = host_->frame_number(),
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
        view.name = gauges[i].name;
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
    std::lock_guard lock(snapshot_mutex_);
    snapshot_ = std::move(next);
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
    return snapshot_;
}

HostAccess LivePanel::with_host(const std::function<void(host::Host&)>& command) {
    std::unique_lock lock(host_mutex_, std::defer_lock);
    while (!lock.try_lock_for(std::chrono::milliseconds(20))) {
        std::lock_guard control(control_mutex_);
        if (stopping_) {
            return HostAccess::stopped;
        }
        if (box_) {
            return HostAccess::box_open;
        }
    }
    if (!host_) {
        return HostAccess::stopped;
    }
    command(*host_);
    publish();
    return HostAccess::done;
}

// The message-box answer: called on the thread that has the host locked
// (the panel thread, or a request's); it waits for the page's OK.
int LivePanel::answer_message_box(const std::string& caption, const std::string& text) {
    std::unique_lock control(control_mutex_);
    if (!stopping_) {
        box_ = MessageBox{.id = ++boxes_, .caption = caption, .text = text};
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
    return true;
}

} // namespace web

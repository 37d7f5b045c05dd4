/*
 * Turns the host's state into numbered snapshots that other threads can read without the host's
 * turn. publish refreshes the views it keeps, redraws gauges whose state text changed, takes the
 * windows from layout_view, stores the snapshot under snapshot_mutex_ and then calls changed,
 * which wakes wait_for_change through change_mutex_. The two mutexes are never held together.
 * layout_changed and redraw only mark what is out of date; readers see the result after the next
 * publish.
 */
#include "panel_view.h"

#include "host/core/tokens.h"

#include <algorithm>
#include <set>
#include <sstream>

namespace web {

namespace {

// What a gauge shows, as text: two equal texts draw the same picture. It
// covers every element's drawing flags (the hidden bit), failure action and
// what its kind shows: a needle's angle, an icon's picture, a string's text
// and the characters the selection highlights.
std::string shown_state(const host::Host& h, size_t index) {
    const host::PlacedGauge& g = h.gauges()[index];
    std::ostringstream key;
    // Hexfloat writes an angle exactly. The default six digits would turn both 123.4561 and
    // 123.4564 into 123.456, and the needle's small move would go undrawn.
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
            // The length before the text keeps a string that itself contains '|' or ',' from
            // reading like the start of another element.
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

PanelView::PanelView(PictureProvider picture, WindowPictureProvider window_picture,
                     std::function<int(const host::PlacedGauge&)> line_of,
                     std::function<void(const std::string&)> diagnostics)
    : picture_(std::move(picture)), window_picture_(std::move(window_picture)),
      line_of_(std::move(line_of)), diagnostics_(std::move(diagnostics)) {}

void PanelView::publish(host::Host& h) {
    Snapshot next{.sequence = 0,
                  .frame = h.frame_number(),
                  .layout = layout_,
                  .gauges = {},
                  .panel = {},
                  .tokens = {},
                  .failed_keys = {},
                  .selection = h.selection()};
    const std::vector<host::PlacedGauge>& gauges = h.gauges();
    views_.resize(gauges.size());
    shown_.resize(gauges.size());
    for (size_t i = 0; i < gauges.size(); ++i) {
        GaugeView& view = views_[i];
        const gauge::PixelPoint screen = h.screen_size(i), root = h.root_size(i);
        view.name = gauges[i].trace_name;
        view.x = gauges[i].x;
        view.y = gauges[i].y;
        view.width = screen.x;
        view.height = screen.y;
        view.root_width = root.x;
        view.root_height = root.y;
        view.window = gauges[i].window;
        view.line = line_of_(gauges[i]);
        std::string shown = shown_state(h, i);
        // Revision 0 marks a view never published, so a new gauge gets revision 1 and its first
        // picture here.
        if (view.revision == 0 || shown != shown_[i]) {
            // Stored before drawing: if the picture throws, the view keeps its earlier one, and
            // drawing is not tried again until the state changes or redraw is called.
            shown_[i] = std::move(shown);
            ++view.revision;
            if (picture_) {
                try {
                    view.png = std::make_shared<const std::string>(picture_(h, i));
                } catch (const std::exception& e) {
                    diagnostics_(view.name + ": cannot draw the gauge: " + e.what());
                }
            }
        }
    }
    // This copies the views but shares their PNG bytes, so keeping many snapshots does not
    // multiply the pictures.
    next.gauges = views_;
    next.panel = layout_view(h);
    // Every host variable the host knows, from the first snapshot on (a
    // module may look one up only at its first update, or after a message
    // box at start-up is answered), and any other a gauge has read.
    std::set<uint32_t> listed = h.tokens_read();
    for (const host::TokenInfo& t : host::host_variables()) {
        listed.insert(t.id);
    }
    // The set gives each token once, in ascending order, as Snapshot::tokens promises.
    for (uint32_t token : listed) {
        next.tokens.push_back({.token = token, .value = h.tokens().get(token)});
    }
    for (const host::FailureKey& f : host::failure_keys) {
        if (h.failed(f.key)) {
            next.failed_keys.push_back(f.key);
        }
    }
    {
        std::lock_guard lock(snapshot_mutex_);
        // Numbered under the same lock as the push, so the kept snapshots are in sequence order
        // without gaps. The 37th push drops number 1 and leaves 2 to 37.
        next.sequence = ++sequence_;
        snapshots_.push_back(std::move(next));
        if (snapshots_.size() > snapshot_history) {
            snapshots_.pop_front();
        }
    }
    // Called once the snapshot is stored and its lock released, so a woken reader finds it.
    changed();
}

void PanelView::changed() {
    {
        std::lock_guard lock(change_mutex_);
        // Counted under the mutex so that a waiter between its check and its sleep can't miss the
        // change.
        ++changes_;
    }
    change_cv_.notify_all();
}

uint64_t PanelView::wait_for_change(uint64_t seen, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(change_mutex_);
    // Returns at once if the count has already moved: with `seen` 5 and the count at 8, the caller
    // gets 8 and handles three changes as one. After a timeout or a stop the count may still equal
    // `seen`, so the caller has to tell those two apart itself.
    change_cv_.wait_for(lock, timeout, [&] { return changes_ != seen || stopped_; });
    return changes_;
}

// With the host's turn: the windows and placeholders, made again
// when a placement changed the layout. A window's picture is drawn again only
// when its size or its placeholders changed.
std::shared_ptr<const PanelLayout> PanelView::layout_view(const host::Host& h) {
    // Both numbers start at 0, so the pointer test is what gets the first layout built. Later
    // changes to windows or placeholders show only after layout_changed or a redraw of the
    // windows.
    if (layout_view_ && layout_view_number_ == layout_) {
        return layout_view_;
    }
    auto next = std::make_shared<PanelLayout>();
    next->placeholders = h.placeholders();
    next->waiting = h.waiting();
    const auto placeholders_in = [](const PanelLayout& layout, size_t w) {
        return std::count_if(layout.placeholders.begin(), layout.placeholders.end(),
                             [w](const host::Placeholder& p) { return p.window == w; });
    };
    for (size_t w = 0; w < h.window_count(); ++w) {
        const gauge::PixelPoint size = h.window_size(w);
        WindowView view{.title = "",
                        .visible = true,
                        .width = size.x,
                        .height = size.y,
                        .background = false,
                        .png = {}};
        // The host may count more windows than it has descriptions for; those keep the empty title
        // and stay visible.
        if (w < h.windows().size()) {
            view.title = h.windows()[w].title;
            view.visible = h.windows()[w].visible;
            view.background = h.windows()[w].background_bmp != nullptr;
        }
        if (layout_view_ && w < layout_view_->windows.size()) {
            const WindowView& before = layout_view_->windows[w];
            if (before.width == size.x && before.height == size.y &&
                placeholders_in(*layout_view_, w) == placeholders_in(*next, w)) {
                view.png = before.png;
            }
        }
        // A window without a picture to reuse comes here, also one whose drawing failed in the
        // layout before. A window with no area is not drawn.
        if (!view.png && window_picture_ && size.x > 0 && size.y > 0) {
            try {
                view.png = std::make_shared<const std::string>(window_picture_(h, w));
            } catch (const std::exception& e) {
                diagnostics_(view.title + ": cannot draw the window: " + e.what());
            }
        }
        next->windows.push_back(std::move(view));
    }
    layout_view_number_ = layout_;
    // A new object replaces the old one rather than changing it, because earlier snapshots still
    // share the old layout and may be read on other threads.
    return layout_view_ = std::move(next);
}

Snapshot PanelView::snapshot() const {
    std::lock_guard lock(snapshot_mutex_);
    // Before the first publish this is sequence 0 with no gauges and a null `panel`.
    return snapshots_.empty() ? Snapshot{} : snapshots_.back();
}

std::vector<Snapshot> PanelView::snapshots_since(uint64_t since) const {
    std::lock_guard lock(snapshot_mutex_);
    std::vector<Snapshot> out;
    for (const Snapshot& s : snapshots_) {
        // A reader that fell too far behind gets what is left: with 20 to 55 kept, `since` 10
        // returns from 20 on.
        if (s.sequence > since) {
            out.push_back(s);
        }
    }
    return out;
}

void PanelView::layout_changed() {
    // The cached layout stays, since layout_view compares against it to reuse window pictures.
    ++layout_;
}

void PanelView::redraw(bool windows) {
    // shown_state is never empty, as it begins with the alive flag, so an empty text differs from
    // any state.
    std::ranges::fill(shown_, std::string());
    if (windows) {
        // Dropping the cache also drops the pictures that would have been reused.
        layout_view_.reset();
    }
}

void PanelView::stop() {
    {
        std::lock_guard lock(change_mutex_);
        // Never set back to false: every later wait returns without sleeping.
        stopped_ = true;
    }
    change_cv_.notify_all();
}

} // namespace web

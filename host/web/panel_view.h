// What the page sees of the live panel: snapshots of the host published by
// whoever has its turn (readable while a message box holds the panel
// thread), each gauge's revision and picture, drawn again only when what it
// shows changes, and a change count that wakes the page's event streams.
#pragma once

#include "host/core/host.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace web {

// Draws gauge `gauge_index` of the host as PNG bytes. Called with the host's
// turn, whenever the gauge's shown state has changed.
using PictureProvider = std::function<std::string(const host::Host&, size_t gauge_index)>;

// Draws window `window` of the host, its ground under the gauges
// (background bitmap and placeholders), as PNG bytes. Called with the host's
// turn, when the panel's layout changes.
using WindowPictureProvider = std::function<std::string(const host::Host&, size_t window)>;

// A placed gauge as the page sees it.
struct GaugeView {
    std::string name; // the host's trace name (PlacedGauge::trace_name)
    int x = 0, y = 0;
    int width = 0, height = 0;           // on screen
    int root_width = 0, root_height = 0; // root bitmap: mouse coordinates
    uint64_t revision = 0;               // changes only when what it shows changes
    std::shared_ptr<const std::string> png;
    size_t window = 0; // the panel window it is in
    int line = 0;      // its line in the panel file
};

// A panel window as the page sees it.
struct WindowView {
    std::string title;
    bool visible = true;                    // false: hidden at start, its pane collapsed
    int width = 0, height = 0;              // its coordinate space (Host::window_size)
    bool background = false;                // the panel's author gave it a bitmap of its own
    std::shared_ptr<const std::string> png; // its ground: background and placeholders
};

// What changes only with the layout: the windows and the gauges that could
// not be placed.
struct PanelLayout {
    std::vector<WindowView> windows;
    std::vector<host::Placeholder> placeholders;
    // While the panel is being placed (a message box of one of its gauges
    // may hold it there): the gauges yet to stand (Host::waiting).
    std::vector<host::Placeholder> waiting;
};

// A host variable listed for the page (one the host knows, or one a gauge
// reads), and its value.
struct TokenView {
    uint32_t token = 0;
    double value = 0.0;
};

// What the page shows, published by whoever last had the host's turn.
struct Snapshot {
    uint64_t sequence = 0; // counts snapshots from 1
    int64_t frame = 0;
    uint64_t layout = 0; // counts placements: the page reloads the layout when it changes
    std::vector<GaugeView> gauges;
    std::shared_ptr<const PanelLayout> panel; // windows and placeholders
    std::vector<TokenView> tokens;            // ascending: the host's and those read
    std::vector<uint32_t> failed_keys;
    int32_t selection = 0;
};

class PanelView {
  public:
    // The snapshots kept: event streams send every frame's pictures, also
    // when they fall a little behind.
    static constexpr size_t snapshot_history = 36;

    // `line_of` is the panel line that placed a gauge (0 for none).
    PanelView(PictureProvider picture, WindowPictureProvider window_picture,
              std::function<int(const host::PlacedGauge&)> line_of,
              std::function<void(const std::string&)> diagnostics);

    // With the host's turn: a new snapshot of `host`; a gauge whose shown
    // state changed gets a new revision and a new picture.
    void publish(host::Host& host);
    // With the host's turn: the layout changed (a gauge placed or moved, a
    // module reloaded); the next snapshot carries a new layout number.
    void layout_changed();
    // With the host's turn: every gauge is drawn again at the next publish
    // (`windows`: every window too).
    void redraw(bool windows);

    // Any thread: the latest snapshot, never waiting for the host.
    Snapshot snapshot() const;
    // Any thread: the snapshots after sequence number `since`, oldest first.
    std::vector<Snapshot> snapshots_since(uint64_t since) const;

    // Any thread: something the page shows has changed (a snapshot, a box,
    // the flight, a notice): the event streams wake.
    void changed();
    // Any thread: the panel stops; waits end.
    void stop();
    // Any thread: waits until the change count differs from `seen`, the
    // panel stops, or `timeout` passes; returns the count.
    uint64_t wait_for_change(uint64_t seen, std::chrono::milliseconds timeout) const;

  private:
    std::shared_ptr<const PanelLayout> layout_view(const host::Host& host);

    const PictureProvider picture_;
    const WindowPictureProvider window_picture_;
    const std::function<int(const host::PlacedGauge&)> line_of_;
    const std::function<void(const std::string&)> diagnostics_;

    // Guarded by the host's turn: what publishing keeps between snapshots.
    std::vector<std::string> shown_; // per gauge: what it last showed
    std::vector<GaugeView> views_;
    uint64_t layout_ = 0;
    std::shared_ptr<const PanelLayout> layout_view_; // of layout number layout_view_number_
    uint64_t layout_view_number_ = 0;

    // Guards the snapshots kept and their sequence number.
    mutable std::mutex snapshot_mutex_;
    std::deque<Snapshot> snapshots_; // the newest last
    uint64_t sequence_ = 0;

    // Guards the change count and stopping; `change_cv_` wakes the waiters.
    mutable std::mutex change_mutex_;
    mutable std::condition_variable change_cv_;
    uint64_t changes_ = 0;
    bool stopped_ = false;
};

} // namespace web

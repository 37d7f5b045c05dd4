// The replacement host's core: loads modules, places gauges, drives their
// lifecycle frame by frame, owns the element engine, mouse maps, failures,
// radio-digit selection and the aircraft model, and reports every observable
// effect to a trace sink. Standard library only.
#pragma once

#include "module.h"
#include "panel.h"
#include "tokens.h"
#include "trace.h"

#include "framework/services.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace host {

// Mouse buttons a click can use, and the mouse flags the host passes for each.
enum class MouseButton { left, right };
constexpr uint32_t mouse_right_single = 0x80000000; // the host's own flag

// A string element's text buffer: a heap block of its own of exactly the
// size asked for, made afresh at each install, so that AddressSanitizer
// catches a text callback writing past its max_chars + 1 bytes (a reused,
// larger block would hide the overrun). Zero-filled.
class TextBuffer {
  public:
    void allocate(size_t size) {
        bytes_ = std::make_unique<char[]>(size);
        size_ = size;
    }
    char* data() { return bytes_.get(); }
    const char* data() const { return bytes_.get(); }
    size_t size() const { return size_; }

  private:
    std::unique_ptr<char[]> bytes_;
    size_t size_ = 0;
};

// What the host keeps for one element of a placed gauge.
struct ElementState {
    gauge::ElementHeader* element = nullptr;
    std::string path; // child indexes from the root: "", "0", "0.1"
    int depth = 0;
    // Bitmaps (DIB bytes): the element's image, or an icon's pictures.
    std::vector<std::span<const uint8_t>> pictures;
    std::vector<BitmapInfo> picture_info;
    gauge::LoadedImage loaded{}; // attached to static images at install
    TextBuffer text_buffer;      // strings: max_chars + 1 bytes
    // What the element shows, after failures.
    double value = 0.0;
    double angle_deg = 0.0;
    int index = 0;
    std::string text;
    uint32_t failure_action = 0;
    bool updated = false; // has been through one update
    // What was last traced.
    double traced_value = 0.0, traced_angle = 0.0;
    int traced_index = -1;
    bool traced_hidden = false;
    std::string traced_text;
};

// One gauge placed on the panel.
struct PlacedGauge {
    std::string name;        // as in its module's Linkage
    std::string module_name; // its module file's name without extension: "lamps"
    // The name the trace, scenarios and recorded sessions use (Host's naming
    // rule): `name`, or "module_name!name" where it is ambiguous on the panel.
    std::string trace_name;
    Module* module = nullptr;
    gauge::GaugeHeader* header = nullptr;
    int x = 0, y = 0;                    // panel position
    int width = 0, height = 0;           // on-screen size; 0 = from size_x_mm and the root bitmap
    size_t window = 0;                   // the panel window it is in
    int32_t install_parameter = 0;       // passed to its install routine
    bool alive = false;                  // between install and kill
    std::vector<ElementState*> elements; // tree order, root first
};

// A gauge of the panel that could not be placed (its module is not found or
// won't load, the module has no gauge of that name, or it is placed already):
// drawn as a labelled box of its panel size so that the rest of the panel runs.
// A line that gives no place for its gauge is listed but not drawn.
struct Placeholder {
    std::string label; // "module!gauge"
    std::string why;   // the reason, as the warning gave it
    size_t window = 0;
    int x = 0, y = 0;
    int width = 0, height = 0; // on screen
    bool drawn = true;         // false: its line gives no place, so it is only listed
    int line = 0;              // its panel line
};

// A registered mouse map of a gauge.
struct MouseMap {
    gauge::MouseRect* map = nullptr;
    gauge::GaugeHeader* header = nullptr;
    gauge::PixelPoint root_size{};
    bool registered = false;
};

// The child rectangle found under a point, with what hovering shows.
struct MouseHit {
    const gauge::MouseRect* rect = nullptr;
    int32_t cursor = -1;
    uint32_t help_id = 0;
};

// The labelled box a panel entry is drawn as where no gauge stands: at the
// entry's place and size (64 units wide when it gives none, square when it
// gives no height), saying `why`.
Placeholder placeholder_of(const PanelEntry& entry, std::string why);

// The gauge `gauge_name` of a loaded module as the host can place it: named
// so in Linkage, with a static image as its root. Null with a message in
// `error` otherwise. Reads the module's records only.
gauge::GaugeHeader* find_placeable_gauge(const Module& module, const std::string& gauge_name,
                                         std::string& error);

// The size a gauge is shown at, in its window's units: `width` and `height`
// as its panel line gives them (0: not given), else its header's size_x_mm
// (its root bitmap's width when that is 0), the height keeping the root
// bitmap's proportions.
gauge::PixelPoint shown_size(const gauge::GaugeHeader& header, gauge::PixelPoint root, int width,
                             int height);

// Why a gauge can't be placed twice: module records are single static
// objects, so a module serves one instance of each gauge.
std::string already_placed(const std::string& gauge_name);

// The modules reach one host at a time: the newest one alive. A host made
// while another lives takes the modules' services over until it goes, and
// the other then has them back (a flight on a host of its own, with its own
// copies of the modules, while the pilot's host waits as it is). Hosts go
// in the reverse order they came.
class Host {
  public:
    Host(TraceSink trace, std::function<void(const std::string&)> diagnostics);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Called for each module file the host loads, before any of its routines
    // runs (a platform layer may then watch what the module calls).
    void on_module_load(std::function<void(Module&)> hook) { module_hook_ = std::move(hook); }

    // Loads (once per file, calling module_init) the module and places its
    // gauge `gauge_name`, running query, install (with `install_parameter`,
    // at every install) and initialize. Modules are unloaded (module_deinit)
    // with the host. False with a message on error.
    bool place(const std::string& module_path, const std::string& gauge_name, int x, int y,
               int width, int height, std::string& error, size_t window = 0,
               int32_t install_parameter = 0);

    // The panel's windows (empty for gauges placed without a panel file: one
    // window then holds them all) and the placeholders of gauges that could
    // not be placed.
    void set_windows(std::vector<PanelWindow> windows) { windows_ = std::move(windows); }
    // The gauges a panel file is about to place, told before the first one
    // is, so that each gauge's trace name holds from its first record on.
    void set_panel_gauges(const std::vector<Placement>& placements);
    const std::vector<PanelWindow>& windows() const { return windows_; }
    void add_placeholder(const PanelEntry& entry, std::string why);
    const std::vector<Placeholder>& placeholders() const { return placeholders_; }
    // While a frontend places a panel gauge by gauge: the gauges yet to be
    // placed, at their places (the one being placed first). A window without
    // a size of its own reaches over them as over its gauges; nothing else
    // reads them.
    void set_waiting(std::vector<Placeholder> waiting) { yet_to_place_ = std::move(waiting); }
    const std::vector<Placeholder>& waiting() const { return yet_to_place_; }
    // How many windows there are to draw (at least one).
    size_t window_count() const { return std::max<size_t>(1, windows_.size()); }
    // The size of window `w` in its own coordinates, by the host's rule; at
    // most most_window_size each way (a window's picture is drawn at it).
    static constexpr int most_window_size = 8192;
    gauge::PixelPoint window_size(size_t w) const;

    // One frame: token 1 advances, the aircraft link (if any) sets its
    // tokens, the aircraft model moves, then update, generate and draw for
    // every live gauge in panel order; last, a repeating rectangle held long
    // enough fires again.
    void frame();
    int64_t frame_number() const { return frame_; }
    // Called at the end of every frame with its number, once the frame's
    // records are out (frontends draw or stream the panel from here). A new
    // observer replaces the old one; an empty function removes it.
    void on_frame(std::function<void(int64_t frame)> observer) {
        frame_observer_ = std::move(observer);
    }

    TokenStore& tokens() { return tokens_; }
    // The aircraft's state from a link (null: the host's model alone). The
    // link outlives the host, or is unset first.
    void set_aircraft_link(AircraftLink* link) { link_ = link; }
    void set_failure(uint32_t key, bool failed);
    bool failed(uint32_t key) const { return failed_keys_.count(key) != 0; }
    void select(int32_t selection_id) { selection_ = selection_id; }
    int32_t selection() const { return selection_; }

    // A click at root-bitmap pixel (x, y) of gauge `index`; with hold_frames
    // (hold_until_release: until release()) the button stays down for that
    // many frames, a repeating rectangle firing again at the end of each
    // from the repeat_delay_frames-th on. `first_frame_pulled`: the first
    // frame held is one a live panel pulled forward to draw the press at
    // once; it runs, but is not counted toward the delay (it takes no time).
    void click(size_t index, int32_t x, int32_t y, MouseButton button, int hold_frames,
               bool first_frame_pulled = false);
    static constexpr int hold_until_release = -1;
    // Frames a repeating rectangle must be held before it fires again: half
    // a second at 18 frames a second, so that a click is one step.
    static constexpr int repeat_delay_frames = 9;
    // Lets go of a held button; whether one is held.
    void release() { held_.reset(); }
    bool holding() const { return held_.has_value(); }
    // The pilot's + and - on the selected radio digit: the host event that
    // steps that digit, if the selection has one. False when it has none.
    bool step_selected_digit(int direction);
    // The panel's tokens: every token an installed element is bound to, and
    // every token a module's variable has read so far.
    const std::set<uint32_t>& tokens_read() const { return tokens_read_; }
    // The rectangle under a point (hover: cursor and help id).
    MouseHit hit(size_t index, int32_t x, int32_t y) const;
    // Sends a host event as a module would (traced, applied by the model).
    void send_event(uint32_t event_id, uint32_t argument);

    // Kills gauge `index` (a button held on it let go); reinitialize kills it
    // and runs install and initialize again.
    void kill(size_t index);
    void reinitialize(size_t index);

    // Layout edits of a running panel. A move or resize calls no routine of
    // the module (the mouse map works in root-bitmap pixels); removing a gauge
    // kills it as at shut-down, lets go of a held button and drops it from
    // the panel (the later gauges' indexes go down by one), its module
    // staying loaded.
    void move_gauge(size_t index, int x, int y, int width, int height, size_t window);
    void remove_gauge(size_t index);
    void clear_placeholders() { placeholders_.clear(); }

    const std::vector<PlacedGauge>& gauges() const { return gauges_; }
    // Index of the gauge a scenario names: by its trace name, as
    // "module!gauge", or by its bare name when only one placed gauge has it;
    // -1 for none (or a bare name that two placed gauges share).
    int find_gauge(const std::string& name) const;
    // The element at `path` of a gauge, or null.
    const ElementState* element(size_t index, const std::string& path) const;
    // Root bitmap size of a gauge as loaded, and its size on screen.
    gauge::PixelPoint root_size(size_t index) const;
    gauge::PixelPoint screen_size(size_t index) const;
    // The registered mouse maps of a gauge.
    std::vector<const MouseMap*> mouse_maps(size_t index) const;
    // The characters of a string painted in its highlight colour for the
    // current selection: {first, last}, or {-1, -1} for none.
    std::pair<int32_t, int32_t> highlight(const ElementState& state) const;
    // The "state" record of an element.
    TraceRecord state_record(size_t index, const ElementState& state) const;

    // Reports a record to the trace (used by the platform layers too).
    void emit(TraceRecord record);
    // Reports a problem to the frontend's diagnostics (standard error).
    void warn(const std::string& message) const;

    // Reloading a module in place (the live panel, when a module file changes).
    // How modules are loaded from here on (LoadFrom::file at first).
    void load_modules_from(LoadFrom from) { load_from_ = from; }
    // Takes the gauges of module file `module_path` off the panel as at
    // shut-down: a button held on one is let go, they are killed in reverse
    // panel order and removed (the indexes of the others close up), and the
    // module is unloaded (module_deinit). Every other gauge goes on. Returns
    // how many gauges were removed.
    size_t unload_module(const std::string& module_path);
    // Moves gauge `from` to index `to` in panel order, the others between
    // shifting by one (the next place() appends at the end).
    void move_in_order(size_t from, size_t to);
    // Removes the placeholder of panel line `line`.
    void remove_placeholder(int line);

    // Services the modules call, through the table in ImportTable.
    static gauge::PanelServices services;

  private:
    friend struct Services;
    struct Held {
        const gauge::GaugeHeader* header; // the gauge's: its index may change
        const gauge::MouseRect* rect;
        gauge::PixelPoint point;
        uint32_t flags;
        int frames_left;
        int frames_held = 0;
        bool first_frame_pulled = false; // the next frame is not counted toward the delay
    };

    PlacedGauge* gauge_of_root(const gauge::ElementHeader* root);
    void install_tree(PlacedGauge& gauge, gauge::ElementHeader* root, int32_t parameter);
    void update_tree(PlacedGauge& gauge);
    void update_element(const std::string& gauge_name, ElementState& state);
    void kill_tree(PlacedGauge& gauge);
    void drop_gauge(size_t index);
    void trace_hidden_changes();
    void fire(const gauge::MouseRect& rect, gauge::PixelPoint point, uint32_t flags);
    // Lists a token among the panel's (token 0 is none).
    void bind_token(uint32_t token) const;
    void refresh(gauge::HostVariable& variable) const;
    uint32_t failure_action(const gauge::ElementHeader& element) const;
    void run_lifecycle_start(PlacedGauge& gauge);
    void name_gauges();
    gauge::PixelPoint natural_window_size(size_t w) const; // window_size before its bound

    TraceSink trace_;
    std::function<void(const std::string&)> diagnostics_;
    std::function<void(Module&)> module_hook_;
    LoadFrom load_from_ = LoadFrom::file;
    TokenStore tokens_ = TokenStore::parked(); // the aircraft at start
    AircraftModel aircraft_{tokens_};
    AircraftLink* link_ = nullptr;
    std::map<std::string, std::unique_ptr<Module>> modules_;
    std::vector<PlacedGauge> gauges_;
    std::vector<PanelWindow> windows_;
    // The panel's gauges as (module name, gauge name), from set_panel_gauges.
    std::vector<std::pair<std::string, std::string>> panel_gauges_;
    std::vector<Placeholder> placeholders_;
    std::vector<Placeholder> yet_to_place_;
    std::map<const gauge::ElementHeader*, ElementState> elements_;
    std::vector<MouseMap> mouse_maps_;
    std::set<uint32_t> failed_keys_;
    mutable std::set<uint32_t> tokens_read_;
    int32_t selection_ = 0;
    int64_t frame_ = 0;
    std::optional<Held> held_;
    Host* waiting_; // the host the modules reached before this one came
    std::function<void(int64_t)> frame_observer_;
};

} // namespace host

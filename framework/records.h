// The records in which a gauge is described: static objects of each module,
// laid out as the host reads them on 32-bit Windows (natural alignment), and
// read and updated in place by the host.
#pragma once

#include "abi.h"

namespace gauge {

struct GaugeHeader;
struct ElementHeader;

// A point or a width/height pair in root-bitmap pixels.
struct PixelPoint {
    int32_t x;
    int32_t y;
};

// Element kinds.
enum ElementKind : uint32_t {
    kind_static_image = 0,
    kind_needle = 1,
    kind_string = 2,
    kind_icon = 4,
};

// The name of an element kind, for reports: "static_image", "needle",
// "string", "icon", or "unknown".
constexpr const char* kind_name(uint32_t kind) {
    switch (kind) {
    case kind_static_image:
        return "static_image";
    case kind_needle:
        return "needle";
    case kind_string:
        return "string";
    case kind_icon:
        return "icon";
    default:
        return "unknown";
    }
}

// Drawing options in `draw_flags`.
enum DrawFlag : uint32_t {
    draw_erase = 0x1,        // the host saves and restores what lies under the element
    draw_transparent = 0x2,  // pure black is not drawn
    draw_bright = 0x4,       // unlit by panel lighting
    draw_hidden = 0x40000000 // the element (not its children) is not drawn
};

// Failure actions a module hands to the host.
enum FailureAction : uint32_t {
    failure_none = 0,
    failure_freeze = 1,
    failure_zero = 2,
    failure_no_draw = 3,
};

// The value of a host variable: a float for numeric tokens, a 32-bit integer
// in the first four bytes for integer-valued tokens (BCD frequencies).
union VariableValue {
    double number;
    int32_t integer;
    uint32_t word;
};

// The module's handle on one host token variable.
struct HostVariable {
    uint32_t token;         // 0 = none
    void* host_link;        // host-filled
    uint32_t value_type;    // host-filled
    VariableValue value;    // current value; callbacks may overwrite it
    VariableValue previous; // host-filled
};

// A variable bound to `token` (0 = none), host fields empty.
constexpr HostVariable host_variable(uint32_t token) {
    return {.token = token, .host_link = nullptr, .value_type = 0, .value = {}, .previous = {}};
}

// One entry of an element's failure list; the list ends with key 0.
struct FailureRecord {
    uint32_t key;
    uint32_t action;
    uint32_t reserved; // always 0
};

// One calibration point: the needle points towards (x, y) at `value`.
struct NonlinearityPoint {
    int32_t x;
    int32_t y;
    double value;
    double angle; // host-filled
};

// Characters first..last of a string painted in its highlight colour while
// the host's radio-digit selection equals `selection_id`; ends with {0,-1,-1}.
struct HighlightRange {
    int32_t selection_id;
    int32_t first;
    int32_t last;
};

// Callback signatures (Part of the module boundary: stdcall on 32-bit Windows).
using ValueCallback = double(GAUGE_CALL*)(HostVariable* variable);
using TextCallback = double(GAUGE_CALL*)(double first_source);
using MouseFunction = int32_t(GAUGE_CALL*)(PixelPoint* point, uint32_t mouse_flags);

// The leading fields of every element.
struct ElementHeader {
    uint32_t kind;
    int32_t image_id; // bitmap resource id; -1 for strings
    PixelPoint position;
    PixelPoint previous_position; // host-filled
    PixelPoint pivot_offset;      // needles: pivot inside the needle bitmap
    GaugeHeader* gauge;
    ElementHeader* previous_element; // host-filled
    ElementHeader** children;        // null-terminated, or null
    FailureRecord* failures;         // ended by key 0, or null
    uint32_t draw_flags;
    uint32_t special_flags; // 0
    uint32_t reserved;      // 0
};

// What the host attaches to a static image at install: a word, then the
// loaded bitmap's width and height.
struct LoadedImage {
    uint32_t flags;
    PixelPoint size;
};

// Kind 0: a fixed bitmap.
struct StaticImageElement {
    ElementHeader header;
    LoadedImage* image; // host-filled
    uint32_t host_words[4];
};

// Kind 1: a bitmap rotated about its pivot to the angle of its value.
struct NeedleElement {
    ElementHeader header;
    HostVariable source;
    ValueCallback value_callback;
    uint32_t reserved[3];
    PixelPoint reference_point;
    NonlinearityPoint* calibration;
    uint32_t calibration_count;
    int32_t max_degrees_per_tick; // 0 = no limit
    uint32_t host_words[25];
};

// Kind 2: a text box rendered by the host.
struct StringElement {
    ElementHeader header;
    HostVariable sources[3];
    double saved_values[3]; // host-filled
    ValueCallback source_callbacks[3];
    TextCallback text_callback;
    char* text; // host-filled: max_chars + 1 bytes
    uint32_t host_word;
    PixelPoint box_size;
    uint32_t host_words_a[2];
    uint32_t text_color;
    uint32_t back_color;
    uint32_t highlight_color;
    uint32_t host_words_b[7];
    char font_name[32];
    uint32_t font_weight;
    uint32_t font_charset;
    uint32_t text_format;
    uint32_t max_chars;
    uint32_t reserved;
    HighlightRange* highlights;
    uint32_t host_words_c[2];
};

// Kind 4: one of `image_count` pictures, or one shown/hidden picture.
struct IconElement {
    ElementHeader header;
    HostVariable source;
    ValueCallback value_callback;
    uint32_t switch_mode; // 0 fixed picture, 1 value selects through scale/offset
    uint32_t reserved;
    double scale;
    int32_t offset;
    uint32_t image_count;
    uint32_t host_words[5];
};

// Sets (`hidden`) or clears an element's hidden bit; its children stay as
// they are.
constexpr void set_hidden(ElementHeader& element, bool hidden) {
    if (hidden) {
        element.draw_flags |= draw_hidden;
    } else {
        element.draw_flags &= ~uint32_t{draw_hidden};
    }
}

// Kinds of mouse records.
enum MouseRectKind : uint32_t {
    mouse_list_end = 0,
    mouse_parent = 1,
    mouse_child = 2,
    mouse_parent_end = 3,
};

// Mouse flags.
enum MouseFlag : uint32_t {
    mouse_left_single = 0x20000000,
    mouse_repeat = 0x00200000,
};

// Cursors.
enum MouseCursor : int32_t {
    cursor_none = -1,
    cursor_up_arrow = 1,
    cursor_down_arrow = 2,
    cursor_hand = 5,
};

// One record of a gauge's mouse map.
struct MouseRect {
    uint32_t kind;
    int32_t x;
    int32_t y;
    int32_t w;
    int32_t h;
    int32_t cursor;
    uint32_t help_id;
    uint32_t mouse_flags;
    uint32_t event_id;
    MouseFunction mouse_function;
    uint32_t api_data;
};

// A parent, end-of-parent or end-of-list record: no box, no cursor, no action.
constexpr MouseRect mouse_marker(MouseRectKind kind, uint32_t help_id = 0) {
    return {.kind = kind,
            .x = 0,
            .y = 0,
            .w = 0,
            .h = 0,
            .cursor = cursor_none,
            .help_id = help_id,
            .mouse_flags = 0,
            .event_id = 0,
            .mouse_function = nullptr,
            .api_data = 0};
}

// A child rectangle at x, y, w by h calling `function`; no help id, no host
// event.
constexpr MouseRect child_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t cursor,
                               uint32_t flags, MouseFunction function) {
    return {.kind = mouse_child,
            .x = x,
            .y = y,
            .w = w,
            .h = h,
            .cursor = cursor,
            .help_id = 0,
            .mouse_flags = flags,
            .event_id = 0,
            .mouse_function = function,
            .api_data = 0};
}

// The host's services table (services.h).
struct PanelServices;

using QueryRoutine = void(GAUGE_CALL*)();
using InstallRoutine = void(GAUGE_CALL*)(int32_t parameter);
using GenerateRoutine = void(GAUGE_CALL*)(int32_t phase);
using GaugeCallback = void(GAUGE_CALL*)(GaugeHeader* header, int32_t service_id, uint32_t extra);

// Header versions.
enum GaugeVersion : uint32_t {
    gauge_version_610 = 610,
    gauge_version_700 = 700,
};

// Version-700 service ids that `gauge_callback` acts on.
enum GaugeService : int32_t {
    service_pre_install = 2,
    service_pre_update = 6,
    service_pre_kill = 12,
};

// One gauge: its name, element tree and lifecycle routines. A version-610
// header ends after `gauge_callback`; version 700 adds eight host words.
struct GaugeHeader {
    uint32_t version;
    const char* name;
    ElementHeader** root_list; // entry 0 is the root element
    QueryRoutine query;
    InstallRoutine install;
    QueryRoutine initialize;
    QueryRoutine update;
    GenerateRoutine generate;
    QueryRoutine draw;
    QueryRoutine kill;
    uint32_t reserved;
    uint32_t size_x_mm;
    uint32_t size_y_mm;
    float x_adjust;
    float y_adjust;
    uint32_t host_words[5];
    MouseRect* mouse_map;         // version 700 only
    GaugeCallback gauge_callback; // version 700 only
};

// The version-700 form: the same fields and eight more host words.
struct GaugeHeader700 {
    GaugeHeader base;
    uint32_t host_words_700[8];
};

#if GAUGE_TARGET_WIN32
static_assert(sizeof(PixelPoint) == 8);
static_assert(sizeof(HostVariable) == 32 && offsetof(HostVariable, value) == 16 &&
              offsetof(HostVariable, previous) == 24);
static_assert(sizeof(FailureRecord) == 12);
static_assert(sizeof(NonlinearityPoint) == 24 && offsetof(NonlinearityPoint, value) == 8 &&
              offsetof(NonlinearityPoint, angle) == 16);
static_assert(sizeof(HighlightRange) == 12);
static_assert(sizeof(ElementHeader) == 60 && offsetof(ElementHeader, gauge) == 32 &&
              offsetof(ElementHeader, children) == 40 && offsetof(ElementHeader, draw_flags) == 48);
static_assert(sizeof(LoadedImage) == 12);
static_assert(sizeof(StaticImageElement) == 80 && offsetof(StaticImageElement, image) == 60);
static_assert(offsetof(NeedleElement, source) == 64 &&
              offsetof(NeedleElement, value_callback) == 96 &&
              offsetof(NeedleElement, reference_point) == 112 &&
              offsetof(NeedleElement, calibration) == 120 &&
              offsetof(NeedleElement, calibration_count) == 124 &&
              offsetof(NeedleElement, max_degrees_per_tick) == 128 && sizeof(NeedleElement) == 232);
static_assert(offsetof(StringElement, sources) == 64 &&
              offsetof(StringElement, saved_values) == 160 &&
              offsetof(StringElement, source_callbacks) == 184 &&
              offsetof(StringElement, text_callback) == 196 &&
              offsetof(StringElement, text) == 200 && offsetof(StringElement, box_size) == 208 &&
              offsetof(StringElement, text_color) == 224 &&
              offsetof(StringElement, font_name) == 264 &&
              offsetof(StringElement, font_weight) == 296 &&
              offsetof(StringElement, max_chars) == 308 &&
              offsetof(StringElement, highlights) == 316 && sizeof(StringElement) == 328);
static_assert(offsetof(IconElement, source) == 64 && offsetof(IconElement, value_callback) == 96 &&
              offsetof(IconElement, switch_mode) == 100 && offsetof(IconElement, scale) == 112 &&
              offsetof(IconElement, offset) == 120 && offsetof(IconElement, image_count) == 124 &&
              sizeof(IconElement) == 152);
static_assert(sizeof(MouseRect) == 44 && offsetof(MouseRect, mouse_function) == 36);
static_assert(sizeof(GaugeHeader) == 22 * 4 && offsetof(GaugeHeader, size_x_mm) == 44 &&
              offsetof(GaugeHeader, mouse_map) == 80 &&
              offsetof(GaugeHeader, gauge_callback) == 84);
static_assert(sizeof(GaugeHeader700) == 30 * 4);
#endif

} // namespace gauge

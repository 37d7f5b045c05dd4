// "Lark_fuel_flow": the engine's fuel flow (token 138, pounds per hour) on a
// dial printed in tens of pounds per hour, 0 to 250, with the same flow in
// tens in a three-character window. The host draws the dial, the readout over
// it and the needle over both. The mouse map only gives the gauge its tooltip.
#include "framework/convert.h"
#include "framework/lifecycle.h"
#include "platform/format.h"

using namespace gauge;

namespace {

// Needle: token 138 limited to the calibrated range.
double GAUGE_CALL fuel_flow_needle_callback(HostVariable* variable);

// Readout: token 138 in tens.
double GAUGE_CALL fuel_flow_text_callback(double flow);

extern GaugeHeader fuel_flow_header;

// Bitmap resource ids (Lark_fuel_flow_1.rc).
enum : int32_t {
    bitmap_dial = 100,
    bitmap_needle = 200,
};

// Host tooltip over the whole gauge.
constexpr uint32_t help_fuel_flow = 42003;

// The top of the needle's calibration (pounds per hour), also the readout's
// limit (in tens).
constexpr double flow_limit = 2600.0;

// Dial and needle go to rest with the electrical system (old form) and
// freeze with the fuel indicators.
FailureRecord fuel_flow_failures[] = {
    {.key = 1, .action = failure_zero, .reserved = 0},
    {.key = 10, .action = failure_freeze, .reserved = 0},
    {.key = 0, .action = 0, .reserved = 0},
};

// Clockwise about the pivot (54, 54) from the lower left (0) over the top to
// the right (2500) and a little below it (2600).
NonlinearityPoint fuel_flow_calibration[] = {
    {.x = 15, .y = 70, .value = 0.0, .angle = 0.0},
    {.x = 15, .y = 39, .value = 500.0, .angle = 0.0},
    {.x = 35, .y = 17, .value = 1000.0, .angle = 0.0},
    {.x = 61, .y = 14, .value = 1500.0, .angle = 0.0},
    {.x = 86, .y = 28, .value = 2000.0, .angle = 0.0},
    {.x = 95, .y = 54, .value = 2500.0, .angle = 0.0},
    {.x = 93, .y = 67, .value = 2600.0, .angle = 0.0},
};

// The needle: a 48 x 20 picture pointing right, its hub at (10, 10); it
// swings at most 6 degrees an update.
NeedleElement needle = {
    .header = {.kind = kind_needle,
               .image_id = bitmap_needle,
               .position = {54, 54},
               .previous_position = {0, 0},
               .pivot_offset = {10, 10},
               .gauge = &fuel_flow_header,
               .previous_element = nullptr,
               .children = nullptr,
               .failures = fuel_flow_failures,
               .draw_flags = draw_erase | draw_transparent | draw_bright,
               .special_flags = 0,
               .reserved = 0},
    .source = host_variable(138),
    .value_callback = fuel_flow_needle_callback,
    .reserved = {0, 0, 0},
    .reference_point = {100, 54},
    .calibration = fuel_flow_calibration,
    .calibration_count = 7,
    .max_degrees_per_tick = 6,
    .host_words = {},
};

ElementHeader* readout_children[] = {&needle.header, nullptr};

// The flow in tens, orange on near black, three characters in a 42 x 28 box.
StringElement readout = {
    .header = {.kind = kind_string,
               .image_id = -1,
               .position = {37, 70},
               .previous_position = {0, 0},
               .pivot_offset = {0, 0},
               .gauge = &fuel_flow_header,
               .previous_element = nullptr,
               .children = readout_children,
               .failures = nullptr,
               .draw_flags = draw_transparent | draw_bright,
               .special_flags = 0,
               .reserved = 0},
    .sources = {host_variable(138), host_variable(0), host_variable(0)},
    .saved_values = {},
    .source_callbacks = {nullptr, nullptr, nullptr},
    .text_callback = fuel_flow_text_callback,
    .text = nullptr,
    .host_word = 0,
    .box_size = {42, 28},
    .host_words_a = {},
    .text_color = 0x00007DFF,
    .back_color = 0x00140A0A,
    .highlight_color = 0x00FFFFFF,
    .host_words_b = {},
    .font_name = "Glass Gauge",
    .font_weight = 400,
    .font_charset = 1,
    .text_format = 0x25,
    .max_chars = 3,
    .reserved = 0,
    .highlights = nullptr,
    .host_words_c = {},
};

ElementHeader* dial_children[] = {&readout.header, nullptr};

// The dial face; root of the tree.
StaticImageElement dial = {
    .header = {.kind = kind_static_image,
               .image_id = bitmap_dial,
               .position = {0, 0},
               .previous_position = {0, 0},
               .pivot_offset = {0, 0},
               .gauge = &fuel_flow_header,
               .previous_element = nullptr,
               .children = dial_children,
               .failures = fuel_flow_failures,
               .draw_flags = draw_erase | draw_bright,
               .special_flags = 0,
               .reserved = 0},
    .image = nullptr,
    .host_words = {},
};

ElementHeader* fuel_flow_roots[] = {&dial.header};

// A tooltip and nothing clickable: no child records.
MouseRect fuel_flow_map[] = {
    mouse_marker(mouse_parent, help_fuel_flow),
    mouse_marker(mouse_parent_end),
    mouse_marker(mouse_list_end),
};

// The standard lifecycle, with the mouse map.
using Routines = StandardRoutines<&fuel_flow_header, fuel_flow_map>;

// Version 610: the map is known only to install and kill.
GaugeHeader fuel_flow_header = {
    .version = gauge_version_610,
    .name = "Lark_fuel_flow",
    .root_list = fuel_flow_roots,
    .query = Routines::query,
    .install = Routines::install,
    .initialize = Routines::initialize,
    .update = Routines::update,
    .generate = Routines::generate,
    .draw = Routines::draw,
    .kill = Routines::kill,
    .reserved = 0,
    .size_x_mm = 57,
    .size_y_mm = 0,
    .x_adjust = 0.0f,
    .y_adjust = 0.0f,
    .host_words = {},
    .mouse_map = nullptr,
    .gauge_callback = nullptr,
};

} // namespace

// The module descriptor: one gauge.
extern "C" {
GAUGE_VISIBLE ModuleLinkage<1> Linkage = {
    .module_id = linkage_module_id,
    .module_init = module_nothing,
    .module_deinit = module_nothing,
    .reserved = {0, 0, 0},
    .gauges = {&fuel_flow_header, nullptr},
};
}

namespace {

// Called by the host after each refresh of the needle's token 138, during
// update: the flow limited to 0 ... 2600, written back into the needle's own
// record (the readout's record of the token keeps the host's value).
// 1234 -> 1234, 3000 -> 2600, -50 -> 0, NaN -> 0.
double GAUGE_CALL fuel_flow_needle_callback(HostVariable* variable) {
    if (variable->value.number > flow_limit) {
        variable->value.number = flow_limit;
    } else if (!(variable->value.number >= 0.0)) {
        variable->value.number = 0.0;
    }
    return variable->value.number;
}

// Called by the host during update when token 138 has changed: the flow in
// tens, limited to 0 ... 2600 and truncated, right-aligned in three
// characters. 1234 -> "123", 99 -> "  9", -50 -> "  0". A tenth of four digits
// (a flow of 10000 and more) does not fit the readout's three characters: it
// shows "---", off the scale, rather than a number that is not the flow.
// Nothing is written past the readout's max_chars and its terminator.
// Returns the limited tenth.
double GAUGE_CALL fuel_flow_text_callback(double flow) {
    double tenth = flow / 10.0;
    if (tenth > flow_limit) {
        tenth = flow_limit;
    } else if (!(tenth >= 0.0)) {
        tenth = 0.0;
    }
    // Either text is three characters and its terminator: max_chars + 1.
    const int32_t shown = float_to_int32(tenth);
    if (shown <= 999) {
        format_text(readout.text, "%3d", static_cast<int>(shown));
    } else {
        format_text(readout.text, "%s", "---");
    }
    return tenth;
}

} // namespace

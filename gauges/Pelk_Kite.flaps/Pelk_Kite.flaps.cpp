// "Pelk_Kite.flaps": the flap position dial. The needle shows the host's flap
// position (token 329, 0 up to 16384 fully extended) in degrees of flap, from
// UP (0) over the right half of the dial to DN (40). The mouse map only gives
// the gauge its tooltip.
#include "framework/lifecycle.h"

#include <cmath>

using namespace gauge;

namespace {

// Needle: token 329 in degrees of flap.
double GAUGE_CALL flaps_degrees_callback(HostVariable* variable);

extern GaugeHeader flaps_header;

// Bitmap resource ids (Pelk_Kite.flaps.rc).
enum : int32_t {
    bitmap_dial = 0x1000,
    bitmap_needle = 0x2000,
};

// Host tooltip over the whole gauge.
constexpr uint32_t help_flaps = 40981;

// Token 329 when the flaps are fully extended, and their travel in degrees.
constexpr double flaps_full_position = 16384.0;
constexpr double flaps_full_degrees = 40.0;

// The needle takes part in no failure: the list is only its end record.
FailureRecord needle_failures[] = {
    {.key = 0, .action = 0, .reserved = 0},
};

// Clockwise over the right half of the dial, about the pivot (125, 172):
// straight up at UP, straight right at 20, straight down at DN.
NonlinearityPoint flaps_calibration[] = {
    {.x = 124, .y = 67, .value = 0.0, .angle = 0.0},
    {.x = 229, .y = 172, .value = 20.0, .angle = 0.0},
    {.x = 124, .y = 276, .value = 40.0, .angle = 0.0},
};

// The needle: a 135 x 16 picture pointing right, its hub at (33, 7).
NeedleElement needle = {
    .header = {.kind = kind_needle,
               .image_id = bitmap_needle,
               .position = {125, 172},
               .previous_position = {0, 0},
               .pivot_offset = {33, 7},
               .gauge = &flaps_header,
               .previous_element = nullptr,
               .children = nullptr,
               .failures = needle_failures,
               .draw_flags = draw_erase | draw_transparent,
               .special_flags = 0,
               .reserved = 0},
    .source = host_variable(329),
    .value_callback = flaps_degrees_callback,
    .reserved = {0, 0, 0},
    .reference_point = {124, 67},
    .calibration = flaps_calibration,
    .calibration_count = 3,
    .max_degrees_per_tick = 0,
    .host_words = {},
};

ElementHeader* dial_children[] = {&needle.header, nullptr};

// The dial face with its placard; root of the tree.
StaticImageElement dial = {
    .header = {.kind = kind_static_image,
               .image_id = bitmap_dial,
               .position = {0, 0},
               .previous_position = {0, 0},
               .pivot_offset = {0, 0},
               .gauge = &flaps_header,
               .previous_element = nullptr,
               .children = dial_children,
               .failures = nullptr,
               .draw_flags = draw_erase,
               .special_flags = 0,
               .reserved = 0},
    .image = nullptr,
    .host_words = {},
};

ElementHeader* flaps_roots[] = {&dial.header};

// A tooltip and nothing clickable: no child records.
MouseRect flaps_map[] = {
    mouse_marker(mouse_parent, help_flaps),
    mouse_marker(mouse_parent_end),
    mouse_marker(mouse_list_end),
};

// The standard lifecycle, with the mouse map.
using Routines = StandardRoutines<&flaps_header, flaps_map>;

// Version 610: the map is known only to install and kill.
GaugeHeader flaps_header = {
    .version = gauge_version_610,
    .name = "Pelk_Kite.flaps",
    .root_list = flaps_roots,
    .query = Routines::query,
    .install = Routines::install,
    .initialize = Routines::initialize,
    .update = Routines::update,
    .generate = Routines::generate,
    .draw = Routines::draw,
    .kill = Routines::kill,
    .reserved = 0,
    .size_x_mm = 250,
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
    .gauges = {&flaps_header, nullptr},
};
}

namespace {

// Called by the host after each refresh of token 329, during update: the flap
// position in degrees, 0 to 40, fractions kept. 0 -> 0, 8192 -> 20,
// 5734.4 -> 14, 1 -> 0.00244140625, 20000 -> 40, -100 -> 0, NaN -> 0.
double GAUGE_CALL flaps_degrees_callback(HostVariable* variable) {
    const double degrees = variable->value.number / flaps_full_position * flaps_full_degrees;
    if (degrees > flaps_full_degrees) {
        return flaps_full_degrees;
    }
    if (degrees < 0.0 || std::isnan(degrees)) {
        return 0.0;
    }
    return degrees;
}

} // namespace

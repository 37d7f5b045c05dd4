// "WheelLever by Stavemark": the landing-gear lever. The picture follows the
// host's gear position (token 331); a left click anywhere on the lever makes
// the host send the gear event itself. No callbacks, no state.
#include "framework/lifecycle.h"

using namespace gauge;

namespace {

extern GaugeHeader lever_header;

// Bitmap resource ids (WheelLever.rc).
enum : int32_t {
    bitmap_background = 0x1000,
    bitmap_lever = 0x2000, // lever up; lever down is the second picture, 0x2003
};

// The lever is not drawn while the electrical system (old form) is failed.
FailureRecord lever_failures[] = {
    {.key = 1, .action = failure_no_draw, .reserved = 0},
    {.key = 0, .action = 0, .reserved = 0},
};

// The lever: picture 0 up, picture 1 down, selected by token 331 / 16384.
IconElement lever = {
    .header = {.kind = kind_icon,
               .image_id = bitmap_lever,
               .position = {0, 0},
               .previous_position = {0, 0},
               .pivot_offset = {0, 0},
               .gauge = &lever_header,
               .previous_element = nullptr,
               .children = nullptr,
               .failures = lever_failures,
               .draw_flags = draw_erase | draw_transparent | draw_bright,
               .special_flags = 0,
               .reserved = 0},
    .source = host_variable(331),
    .value_callback = nullptr,
    .switch_mode = 1,
    .reserved = 0,
    .scale = 16384.0,
    .offset = 0,
    .image_count = 2,
    .host_words = {},
};

ElementHeader* background_children[] = {&lever.header, nullptr};

// The black backing of the lever area; root of the tree.
StaticImageElement background = {
    .header = {.kind = kind_static_image,
               .image_id = bitmap_background,
               .position = {0, 0},
               .previous_position = {0, 0},
               .pivot_offset = {0, 0},
               .gauge = &lever_header,
               .previous_element = nullptr,
               .children = background_children,
               .failures = nullptr,
               .draw_flags = draw_erase | draw_transparent | draw_bright,
               .special_flags = 0,
               .reserved = 0},
    .image = nullptr,
    .host_words = {},
};

ElementHeader* lever_roots[] = {&background.header};

// The whole 35 x 113 box: a left click makes the host send the gear event.
MouseRect lever_map[] = {
    mouse_marker(mouse_parent),
    {.kind = mouse_child,
     .x = 0,
     .y = 0,
     .w = 35,
     .h = 113,
     .cursor = cursor_hand,
     .help_id = 0,
     .mouse_flags = mouse_left_single,
     .event_id = 0x10022,
     .mouse_function = nullptr,
     .api_data = 0},
    mouse_marker(mouse_parent_end),
    mouse_marker(mouse_list_end),
};

// The standard lifecycle, with the mouse map.
using Routines = StandardRoutines<&lever_header, lever_map>;

// Version 610: the map is known only to install and kill.
GaugeHeader lever_header = {
    .version = gauge_version_610,
    .name = "WheelLever by Stavemark",
    .root_list = lever_roots,
    .query = Routines::query,
    .install = Routines::install,
    .initialize = Routines::initialize,
    .update = Routines::update,
    .generate = Routines::generate,
    .draw = Routines::draw,
    .kill = Routines::kill,
    .reserved = 0,
    .size_x_mm = 35,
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
    .gauges = {&lever_header, nullptr},
};
}

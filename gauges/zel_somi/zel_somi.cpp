// "inner", "middle", "outer": the three marker-beacon lamps, each lit while
// the host's marker token (354) names its beacon; "omi_test": the lamp test
// switch, a spring-loaded toggle. A click flips the switch up for 9 counts of
// the host clock (token 1) and lights all three lamps for 54, with a test
// sound and switch clicks from the outside sound library.
//
// Version-700 gauges: the host calls each gauge's gauge_callback (2 before
// install, 6 before each update, 12 before kill); all behaviour runs there
// and in the switch's mouse function. The four share one module state and
// one set of lifecycle routines, which act on the first gauge's tree.
#include "framework/convert.h"
#include "framework/lifecycle.h"
#include "platform/sound.h"

using namespace gauge;

namespace {

// gauge_callback of each gauge.
void GAUGE_CALL inner_callback(GaugeHeader* header, int32_t service_id, uint32_t extra);
void GAUGE_CALL middle_callback(GaugeHeader* header, int32_t service_id, uint32_t extra);
void GAUGE_CALL outer_callback(GaugeHeader* header, int32_t service_id, uint32_t extra);
void GAUGE_CALL omi_test_callback(GaugeHeader* header, int32_t service_id, uint32_t extra);

// The switch map's mouse function.
int32_t GAUGE_CALL test_switch_press(PixelPoint* point, uint32_t mouse_flags);

extern GaugeHeader700 inner_header;
extern GaugeHeader700 middle_header;
extern GaugeHeader700 outer_header;
extern GaugeHeader700 omi_test_header;

// Module state, shared by the four gauges.
HostVariable marker_var = host_variable(354); // 0 none, 1 outer, 2 middle, 3 inner
HostVariable clock_var = host_variable(1);    // the host's 18 Hz counter
uint32_t press_pending = 0;                   // 1 from a click until the next update of "omi_test"
uint32_t test_active = 0;                     // 1 while the lamp test runs
int32_t release_tick = -1; // clock count at which the switch returns to rest; -1 none
int32_t end_tick = -1;     // clock count at which the lamp test ends; -1 none
uint32_t click_handle = 0;
uint32_t click_status = 0; // last load_sound result for the click
uint32_t test_handle = 0;
uint32_t test_status = 0; // last load_sound result for the test sound

constexpr const char* click_sound = "Sound\\zel_omi_click.wav";
constexpr const char* test_sound = "Sound\\zel_omi_test.wav";

// Counts of token 1.
constexpr double switch_held_counts = 9.0;
constexpr double lamp_test_counts = 54.0;

// Bitmap resource ids (zel_somi.rc).
enum : int32_t {
    bitmap_outer_dark = 0x1000,
    bitmap_middle_dark = 0x1001,
    bitmap_inner_dark = 0x1002,
    bitmap_outer_lit = 0x1003,
    bitmap_middle_lit = 0x1004,
    bitmap_inner_lit = 0x1005,
    bitmap_switch_held = 0x1006,
    bitmap_switch_rest = 0x1007,
    bitmap_switch_mounting = 0x1008,
};

// A lit lamp goes dark while the electrical panels are failed.
FailureRecord lamp_failures[] = {
    {.key = 20, .action = failure_zero, .reserved = 0},
    {.key = 0, .action = 0, .reserved = 0},
};

// A picture shown or hidden through its hidden bit alone: no variable.
constexpr IconElement fixed_icon(GaugeHeader700* gauge, int32_t image_id, PixelPoint position,
                                 uint32_t draw_flags, FailureRecord* failures,
                                 ElementHeader** children) {
    return {
        .header = {.kind = kind_icon,
                   .image_id = image_id,
                   .position = position,
                   .previous_position = {0, 0},
                   .pivot_offset = {0, 0},
                   .gauge = &gauge->base,
                   .previous_element = nullptr,
                   .children = children,
                   .failures = failures,
                   .draw_flags = draw_flags,
                   .special_flags = 0,
                   .reserved = 0},
        .source = host_variable(0),
        .value_callback = nullptr,
        .switch_mode = 0,
        .reserved = 0,
        .scale = 0.0,
        .offset = 0,
        .image_count = 1,
        .host_words = {},
    };
}

// A root picture at (0, 0).
constexpr StaticImageElement background(GaugeHeader700* gauge, int32_t image_id,
                                        ElementHeader** children) {
    return {
        .header = {.kind = kind_static_image,
                   .image_id = image_id,
                   .position = {0, 0},
                   .previous_position = {0, 0},
                   .pivot_offset = {0, 0},
                   .gauge = &gauge->base,
                   .previous_element = nullptr,
                   .children = children,
                   .failures = nullptr,
                   .draw_flags = draw_erase | draw_transparent,
                   .special_flags = 0,
                   .reserved = 0},
        .image = nullptr,
        .host_words = {},
    };
}

// Each lamp: its dark face, and the lit face over it, hidden at first.
constexpr uint32_t lamp_lit_flags = draw_hidden | draw_erase | draw_transparent | draw_bright;

IconElement inner_lit =
    fixed_icon(&inner_header, bitmap_inner_lit, {2, 2}, lamp_lit_flags, lamp_failures, nullptr);
ElementHeader* inner_children[] = {&inner_lit.header, nullptr};
StaticImageElement inner_background = background(&inner_header, bitmap_inner_dark, inner_children);
ElementHeader* inner_roots[] = {&inner_background.header};

IconElement middle_lit =
    fixed_icon(&middle_header, bitmap_middle_lit, {2, 2}, lamp_lit_flags, lamp_failures, nullptr);
ElementHeader* middle_children[] = {&middle_lit.header, nullptr};
StaticImageElement middle_background =
    background(&middle_header, bitmap_middle_dark, middle_children);
ElementHeader* middle_roots[] = {&middle_background.header};

IconElement outer_lit =
    fixed_icon(&outer_header, bitmap_outer_lit, {2, 2}, lamp_lit_flags, lamp_failures, nullptr);
ElementHeader* outer_children[] = {&outer_lit.header, nullptr};
StaticImageElement outer_background = background(&outer_header, bitmap_outer_dark, outer_children);
ElementHeader* outer_roots[] = {&outer_background.header};

// The switch: the mounting, the bat at rest over it (depth 1), and the bat
// held as the child of the one at rest (depth 2), drawn even while its parent
// is hidden.
IconElement switch_held = fixed_icon(&omi_test_header, bitmap_switch_held, {21, 1},
                                     draw_hidden | draw_erase | draw_transparent, nullptr, nullptr);
ElementHeader* switch_rest_children[] = {&switch_held.header, nullptr};
IconElement switch_rest = fixed_icon(&omi_test_header, bitmap_switch_rest, {20, 2},
                                     draw_erase | draw_transparent, nullptr, switch_rest_children);
ElementHeader* mounting_children[] = {&switch_rest.header, nullptr};
StaticImageElement switch_mounting =
    background(&omi_test_header, bitmap_switch_mounting, mounting_children);
ElementHeader* omi_test_roots[] = {&switch_mounting.header};

// A lamp has no clickable area and no help text.
MouseRect inner_map[] = {mouse_marker(mouse_parent), mouse_marker(mouse_parent_end),
                         mouse_marker(mouse_list_end)};
MouseRect middle_map[] = {mouse_marker(mouse_parent), mouse_marker(mouse_parent_end),
                          mouse_marker(mouse_list_end)};
MouseRect outer_map[] = {mouse_marker(mouse_parent), mouse_marker(mouse_parent_end),
                         mouse_marker(mouse_list_end)};

// The upper half of the mounting, where the bat stands when held.
MouseRect omi_test_map[] = {
    mouse_marker(mouse_parent),
    {.kind = mouse_child,
     .x = 13,
     .y = 0,
     .w = 36,
     .h = 30,
     .cursor = cursor_up_arrow,
     .help_id = 0,
     .mouse_flags = mouse_left_single,
     .event_id = 0,
     .mouse_function = test_switch_press,
     .api_data = 0},
    mouse_marker(mouse_parent_end),
    mouse_marker(mouse_list_end),
};

// The shared lifecycle routines: every one acts on the first gauge's tree
// and none touches a mouse map.
using Routines = StandardRoutines<&inner_header, nullptr>;

// A version-700 header 20 mm wide.
constexpr GaugeHeader700 marker_header(const char* name, ElementHeader** roots, MouseRect* map,
                                       GaugeCallback callback) {
    return {
        .base = {.version = gauge_version_700,
                 .name = name,
                 .root_list = roots,
                 .query = Routines::query,
                 .install = Routines::install,
                 .initialize = Routines::initialize,
                 .update = Routines::update,
                 .generate = Routines::generate,
                 .draw = Routines::draw,
                 .kill = Routines::kill,
                 .reserved = 0,
                 .size_x_mm = 20,
                 .size_y_mm = 0,
                 .x_adjust = 0.0f,
                 .y_adjust = 0.0f,
                 .host_words = {},
                 .mouse_map = map,
                 .gauge_callback = callback},
        .host_words_700 = {},
    };
}

GaugeHeader700 inner_header = marker_header("inner", inner_roots, inner_map, inner_callback);
GaugeHeader700 middle_header = marker_header("middle", middle_roots, middle_map, middle_callback);
GaugeHeader700 outer_header = marker_header("outer", outer_roots, outer_map, outer_callback);
GaugeHeader700 omi_test_header =
    marker_header("omi_test", omi_test_roots, omi_test_map, omi_test_callback);

} // namespace

// The module descriptor: four gauges, one empty routine for init and deinit.
extern "C" {
GAUGE_VISIBLE ModuleLinkage<4> Linkage = {
    .module_id = linkage_module_id,
    .module_init = module_nothing,
    .module_deinit = module_nothing,
    .reserved = {0, 0, 0},
    .gauges = {&inner_header.base, &middle_header.base, &outer_header.base, &omi_test_header.base,
               nullptr},
};
}

namespace {

// The element `depth` first-children below `element`, or null when a
// children list on the way is null or empty.
ElementHeader* first_child_at_depth(ElementHeader* element, uint32_t depth) {
    for (uint32_t i = 0; i < depth; ++i) {
        if (element->children == nullptr || element->children[0] == nullptr) {
            return nullptr;
        }
        element = element->children[0];
    }
    return element;
}

// ORs `bits` into the draw flags of the element `depth` first-children below
// `element` (0: the element itself); changes nothing when there is none.
void set_flags_at_depth(ElementHeader* element, uint32_t depth, uint32_t bits) {
    if (ElementHeader* reached = first_child_at_depth(element, depth)) {
        reached->draw_flags |= bits;
    }
}

// Clears `bits` there, likewise.
void clear_flags_at_depth(ElementHeader* element, uint32_t depth, uint32_t bits) {
    if (ElementHeader* reached = first_child_at_depth(element, depth)) {
        reached->draw_flags &= ~bits;
    }
}

// Plays a sound that loaded (status non-zero); a play that fails reloads it
// once and, when the reload gives exactly 1, plays it again.
void play_with_retry(uint32_t* handle, uint32_t* status, const char* path) {
    if (*status == 0) {
        return;
    }
    if (play_sound(*handle, 0) != 0) {
        return;
    }
    *status = static_cast<uint32_t>(load_sound(handle, path));
    if (*status == 1) {
        play_sound(*handle, 0);
    }
}

// Whether a stored count (-1: none pending) has been reached by the clock.
// A count the clock has passed counts as met, so that a missed update (a
// dropped frame, a paused or reloaded panel) cannot leave a step pending.
bool count_met(int32_t tick, double clock) {
    return tick != -1 && clock >= static_cast<double>(tick);
}

// The lit lamp of the gauge shows while token 354 names the lamp's beacon
// or the lamp test runs.
void update_lamp(GaugeHeader* header, int32_t service_id, int32_t lamp_value) {
    if (service_id != service_pre_update) {
        return;
    }
    panel().lookup_variable(&marker_var);
    const bool lit = float_to_int32(marker_var.value.number) == lamp_value || test_active == 1;
    if (lit) {
        clear_flags_at_depth(root_of(header), 1, draw_hidden);
    } else {
        set_flags_at_depth(root_of(header), 1, draw_hidden);
    }
}

// Called by the host with each service id for "inner" (lit at 3).
void GAUGE_CALL inner_callback(GaugeHeader* header, int32_t service_id, uint32_t) {
    update_lamp(header, service_id, 3);
}

// Called by the host with each service id for "middle" (lit at 2).
void GAUGE_CALL middle_callback(GaugeHeader* header, int32_t service_id, uint32_t) {
    update_lamp(header, service_id, 2);
}

// Called by the host with each service id for "outer" (lit at 1).
void GAUGE_CALL outer_callback(GaugeHeader* header, int32_t service_id, uint32_t) {
    update_lamp(header, service_id, 1);
}

// Called by the host with each service id for "omi_test": the sounds loaded
// before install and released before kill; before each update the pending
// press shows the switch held, and the stored counts, once met, end the lamp
// test and return the switch to rest.
void GAUGE_CALL omi_test_callback(GaugeHeader* header, int32_t service_id, uint32_t) {
    ElementHeader* root = root_of(header);
    switch (service_id) {
    case service_pre_install:
        click_status = static_cast<uint32_t>(load_sound(&click_handle, click_sound));
        test_status = static_cast<uint32_t>(load_sound(&test_handle, test_sound));
        break;
    case service_pre_update: {
        panel().lookup_variable(&clock_var);
        const double c = clock_var.value.number;
        if (press_pending == 1) {
            press_pending = 0;
            clear_flags_at_depth(root, 2, draw_hidden);
            set_flags_at_depth(root, 1, draw_hidden);
            play_with_retry(&click_handle, &click_status, click_sound);
            test_active = 1;
        }
        if (count_met(end_tick, c)) {
            test_active = 0;
            end_tick = -1;
        }
        if (count_met(release_tick, c)) {
            release_tick = -1;
            clear_flags_at_depth(root, 1, draw_hidden);
            set_flags_at_depth(root, 2, draw_hidden);
            play_with_retry(&click_handle, &click_status, click_sound);
        }
        break;
    }
    case service_pre_kill:
        release_sound(&click_handle);
        release_sound(&test_handle);
        break;
    default:
        break;
    }
}

// Called by the host on a left click in the switch's upper half: stores the
// counts at which the switch returns and the test ends, starts the test sound
// and the test. A click before "omi_test" has seen the previous one is
// ignored. Always returns 0.
int32_t GAUGE_CALL test_switch_press(PixelPoint*, uint32_t) {
    if (press_pending != 0) {
        return 0;
    }
    panel().lookup_variable(&clock_var);
    const double c = clock_var.value.number;
    release_tick = float_to_int32(c + switch_held_counts);
    end_tick = float_to_int32(c + lamp_test_counts);
    play_with_retry(&test_handle, &test_status, test_sound);
    press_pending = 1;
    test_active = 1;
    return 0;
}

} // namespace

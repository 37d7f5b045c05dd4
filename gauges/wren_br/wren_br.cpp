// "BRK": the brake temperature dial. Its one needle shows the module's own
// brake heat model, which runs in the needle's value callback on every
// update and reads five more host variables besides the needle's brake
// application. No mouse map, no tooltip.
#include "framework/lifecycle.h"
#include "gauges/wren_br/brake_heat.h"

using namespace gauge;
using namespace brake;

namespace {

// Lifecycle: the standard bodies, but install also binds the model's variables.
void GAUGE_CALL brk_install(int32_t parameter);

// Needle.
double GAUGE_CALL brake_heat_callback(HostVariable* brakes);

extern GaugeHeader brk_header;

// Module state: the heat model, from load to unload.
BrakeHeatState brake_heat = brake_heat_at_load;

// The model's free-standing host variables, bound at install and looked up
// at the start of every callback.
HostVariable on_ground_var = host_variable(60);
HostVariable outside_temp_var = host_variable(341);
HostVariable speed_var = host_variable(61);
HostVariable gear_var = host_variable(331);
HostVariable parking_brake_var = host_variable(323);

// Host events.
enum : uint32_t {
    event_brake_failure = 0x100A4,
};

enum : int32_t {
    bitmap_dial = 0x1000,
    bitmap_needle = 0x2000,
};

// The engine's failure is listed with no action; the needle is not drawn
// while the electrical system (old form) is failed.
FailureRecord needle_failures[] = {
    {.key = 2, .action = failure_none, .reserved = 0},
    {.key = 1, .action = failure_no_draw, .reserved = 0},
    {.key = 0, .action = 0, .reserved = 0},
};

// 0 to 500 degrees, clockwise from the lower left over the top to the lower right.
NonlinearityPoint needle_calibration[] = {
    {.x = 17, .y = 50, .value = 0.0, .angle = 0.0},
    {.x = 17, .y = 32, .value = 100.0, .angle = 0.0},
    {.x = 29, .y = 20, .value = 200.0, .angle = 0.0},
    {.x = 47, .y = 20, .value = 300.0, .angle = 0.0},
    {.x = 58, .y = 32, .value = 400.0, .angle = 0.0},
    {.x = 58, .y = 50, .value = 500.0, .angle = 0.0},
};

// The needle: brake application (token 322) in, the model's temperature out.
NeedleElement needle = {
    .header = {.kind = kind_needle,
               .image_id = bitmap_needle,
               .position = {38, 38},
               .previous_position = {0, 0},
               .pivot_offset = {4, 2},
               .gauge = &brk_header,
               .previous_element = nullptr,
               .children = nullptr,
               .failures = needle_failures,
               .draw_flags = draw_erase | draw_transparent | draw_bright,
               .special_flags = 0,
               .reserved = 0},
    .source = host_variable(322),
    .value_callback = brake_heat_callback,
    .reserved = {0, 0, 0},
    .reference_point = {38, 38},
    .calibration = needle_calibration,
    .calibration_count = 6,
    .max_degrees_per_tick = 0,
    .host_words = {},
};

ElementHeader* dial_children[] = {&needle.header, nullptr};

// The dial face; root of the tree.
StaticImageElement dial = {
    .header = {.kind = kind_static_image,
               .image_id = bitmap_dial,
               .position = {0, 0},
               .previous_position = {0, 0},
               .pivot_offset = {0, 0},
               .gauge = &brk_header,
               .previous_element = nullptr,
               .children = dial_children,
               .failures = nullptr,
               .draw_flags = draw_erase | draw_bright,
               .special_flags = 0,
               .reserved = 0},
    .image = nullptr,
    .host_words = {},
};

ElementHeader* brk_roots[] = {&dial.header};

// The standard lifecycle without a mouse map; install is the gauge's own.
using Routines = StandardRoutines<&brk_header, nullptr>;

GaugeHeader brk_header = {
    .version = gauge_version_610,
    .name = "BRK",
    .root_list = brk_roots,
    .query = Routines::query,
    .install = brk_install,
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

// Called by the host with its install parameter: the elements installed, then
// the model's five variables bound, outside air first. The heat model's state
// is left as it is, so a gauge installed again goes on from its last
// temperature.
void GAUGE_CALL brk_install(int32_t parameter) {
    Routines::install(parameter);
    panel().initialize_variable(&outside_temp_var);
    panel().initialize_variable(&on_ground_var);
    panel().initialize_variable(&speed_var);
    panel().initialize_variable(&gear_var);
    panel().initialize_variable(&parking_brake_var);
}

// Called by the host after each refresh of token 322, during update: looks up
// the other five inputs (on ground first), runs the heat model, sends the
// brake failure event when it is due, and returns the whole degrees shown.
double GAUGE_CALL brake_heat_callback(HostVariable* brakes) {
    panel().lookup_variable(&on_ground_var);
    panel().lookup_variable(&outside_temp_var);
    panel().lookup_variable(&speed_var);
    panel().lookup_variable(&gear_var);
    panel().lookup_variable(&parking_brake_var);
    const BrakeInputs inputs = {
        .brakes = brakes->value.number,
        .on_ground = on_ground_var.value.number,
        .outside_temp_c = outside_temp_var.value.number,
        .speed = speed_var.value.number,
        .gear = gear_var.value.number,
        .parking_brake = parking_brake_var.value.number,
    };
    const BrakeHeatResult result = run_brake_heat(brake_heat, inputs);
    if (result.failure_event) {
        panel().trigger_event(event_brake_failure, 0);
    }
    return result.degrees;
}

} // namespace

// The module descriptor: one gauge.
extern "C" {
GAUGE_VISIBLE ModuleLinkage<1> Linkage = {
    .module_id = linkage_module_id,
    .module_init = module_nothing,
    .module_deinit = module_nothing,
    .reserved = {0, 0, 0},
    .gauges = {&brk_header, nullptr},
};
}

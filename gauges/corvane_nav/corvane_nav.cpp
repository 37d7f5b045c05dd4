// "TOVRIN_CORVANE_NAV1" and "TOVRIN_CORVANE_NAV2": the NAV radio, 108.00 to
// 117.95 MHz in 50 kHz channels, one source for both receivers. The upper
// readout shows the host's active frequency and its buttons ask the host to
// step it; the lower readout shows the standby frequency, kept in the preset
// record and tuned here with clamping at the band edges; MEM swaps the two;
// the knob tunes the active frequency with wrap-around, and its centre pulls
// and pushes it.
//
// Words, active and standby alike: four BCD digits of (frequency - 100 MHz)
// down to 10 kHz, 0x0800 for 108.00, 0x1795 for 117.95.
#include "framework/lifecycle.h"
#include "radio/face.h"
#include "radio/preset_store.h"

using namespace gauge;
using namespace radio;

namespace {

// What tells the two receivers apart; NAV_UNIT (1 or 2) picks the row.
struct NavVariant {
    const char* gauge_name;
    uint32_t active_token;
    int32_t whole_selection;    // highlight of the whole-MHz digits
    int32_t fraction_selection; // highlight of the fraction digits
    uint32_t event_whole_down;
    uint32_t event_whole_up;
    uint32_t event_fraction_down;
    uint32_t event_fraction_up;
    uint32_t event_set_active;
    uint32_t event_knob;
    const char* preset_name;
};

constexpr NavVariant variants[] = {
    {.gauge_name = "TOVRIN_CORVANE_NAV1",
     .active_token = 24,
     .whole_selection = 6,
     .fraction_selection = 7,
     .event_whole_down = 0x10068,
     .event_whole_up = 0x10069,
     .event_fraction_down = 0x1006A,
     .event_fraction_up = 0x1006B,
     .event_set_active = 0x100AC,
     .event_knob = 0x10132,
     .preset_name = radio::nav1_preset_name},
    {.gauge_name = "TOVRIN_CORVANE_NAV2",
     .active_token = 27,
     .whole_selection = 8,
     .fraction_selection = 9,
     .event_whole_down = 0x1006C,
     .event_whole_up = 0x1006D,
     .event_fraction_down = 0x1006E,
     .event_fraction_up = 0x1006F,
     .event_set_active = 0x100AD,
     .event_knob = 0x10133,
     .preset_name = radio::nav2_preset_name},
};

static_assert(NAV_UNIT == 1 || NAV_UNIT == 2, "NAV_UNIT names the receiver: 1 or 2");
constexpr NavVariant variant = variants[NAV_UNIT - 1];

// Lifecycle: the standard bodies, but install makes the preset record,
// initialize binds the active frequency and loads the preset, update
// refreshes it, kill saves the preset first.
void GAUGE_CALL nav_install(int32_t parameter);
void GAUGE_CALL nav_initialize();
void GAUGE_CALL nav_update();
void GAUGE_CALL nav_kill();

// Readouts.
double GAUGE_CALL draw_active_readout(double value);
double GAUGE_CALL draw_standby_readout(double value);

// Mouse map.
template <int32_t step> int32_t GAUGE_CALL step_standby_whole(PixelPoint*, uint32_t);
template <int32_t step> int32_t GAUGE_CALL step_standby_fraction(PixelPoint*, uint32_t);
int32_t GAUGE_CALL transfer_standby(PixelPoint*, uint32_t);
int32_t GAUGE_CALL tune_down(PixelPoint*, uint32_t);
int32_t GAUGE_CALL tune_up(PixelPoint*, uint32_t);
int32_t GAUGE_CALL toggle_knob(PixelPoint*, uint32_t);

extern GaugeHeader nav_header;

// The standby frequency, kept between runs under the variant's value name.
struct NavPreset {
    FrequencyBcd standby_word; // 0x1085 is 110.85 MHz
};

// Module state.
HostVariable active_var = host_variable(variant.active_token);
NavPreset* nav_preset = nullptr;
uint32_t knob_pulled = 0;

constexpr NavPreset preset_defaults = {.standby_word = 0x0800}; // 108.00 MHz

// The band in 10 kHz units above 100 MHz.
constexpr int32_t band_low = 800;
constexpr int32_t band_high = 1795;

enum : int32_t {
    bitmap_face = 0x1000,
    bitmap_knob_pulled = 0x2000,
};

// Every element goes blank with the electrical system; the radio failures
// are listed but change nothing.
FailureRecord nav_failures[] = {
    {.key = 9, .action = failure_none, .reserved = 0},
    {.key = 1, .action = failure_zero, .reserved = 0},
    {.key = 16, .action = failure_none, .reserved = 0},
    {.key = 0, .action = 0, .reserved = 0},
};

// The variant's selections: the whole MHz (characters 0-2), the fraction (4-5).
HighlightRange active_highlights[] = {
    {.selection_id = variant.whole_selection, .first = 0, .last = 2},
    {.selection_id = variant.fraction_selection, .first = 4, .last = 5},
    {.selection_id = 0, .first = -1, .last = -1},
};

// The active frequency: the variant's token.
StringElement upper_readout =
    readout(&nav_header, nav_failures, {6, 16},
            {host_variable(variant.active_token), host_variable(0), host_variable(0)},
            {nullptr, nullptr, nullptr}, draw_active_readout, 0x0000FFFF, active_highlights);

// The standby frequency: token 1 only makes it refresh.
StringElement lower_readout = readout(
    &nav_header, nav_failures, {6, 48}, {host_variable(1), host_variable(0), host_variable(0)},
    {nullptr, nullptr, nullptr}, draw_standby_readout, 0x000064FF, nullptr);

// The knob drawn pulled out; hidden until the first click on its centre.
StaticImageElement knob_picture = {
    .header = {.kind = kind_static_image,
               .image_id = bitmap_knob_pulled,
               .position = {90, 90},
               .previous_position = {0, 0},
               .pivot_offset = {0, 0},
               .gauge = &nav_header,
               .previous_element = nullptr,
               .children = nullptr,
               .failures = nav_failures,
               .draw_flags = draw_hidden | draw_transparent,
               .special_flags = 0,
               .reserved = 0},
    .image = nullptr,
    .host_words = {},
};

ElementHeader* background_children[] = {&upper_readout.header, &lower_readout.header,
                                        &knob_picture.header, nullptr};

// The radio face; root of the tree.
StaticImageElement background = {
    .header = {.kind = kind_static_image,
               .image_id = bitmap_face,
               .position = {0, 0},
               .previous_position = {0, 0},
               .pivot_offset = {0, 0},
               .gauge = &nav_header,
               .previous_element = nullptr,
               .children = background_children,
               .failures = nav_failures,
               .draw_flags = draw_erase,
               .special_flags = 0,
               .reserved = 0},
    .image = nullptr,
    .host_words = {},
};

ElementHeader* nav_roots[] = {&background.header};

constexpr uint32_t click = mouse_left_single;
constexpr uint32_t click_repeat = mouse_left_single | mouse_repeat;

// Whole-MHz and fraction buttons over the active readout (left and right
// part), the same over the standby readout, MEM, and the knob's left, right
// and centre.
MouseRect nav_map[] = {
    mouse_marker(mouse_parent),
    child_rect(30, 20, 40, 30, cursor_up_arrow, click, send_active_step<variant.event_whole_up>),
    child_rect(10, 20, 20, 30, cursor_down_arrow, click,
               send_active_step<variant.event_whole_down>),
    child_rect(100, 20, 15, 30, cursor_up_arrow, click,
               send_active_step<variant.event_fraction_up>),
    child_rect(73, 20, 25, 30, cursor_down_arrow, click,
               send_active_step<variant.event_fraction_down>),
    child_rect(30, 55, 40, 30, cursor_up_arrow, click, step_standby_whole<100>),
    child_rect(10, 55, 20, 30, cursor_down_arrow, click, step_standby_whole<-100>),
    child_rect(100, 55, 15, 30, cursor_up_arrow, click, step_standby_fraction<5>),
    child_rect(73, 55, 25, 30, cursor_down_arrow, click, step_standby_fraction<-5>),
    child_rect(120, 30, 20, 20, cursor_hand, click, transfer_standby),
    child_rect(90, 90, 20, 50, cursor_down_arrow, click_repeat, tune_down),
    child_rect(130, 90, 20, 50, cursor_up_arrow, click_repeat, tune_up),
    child_rect(110, 90, 20, 50, cursor_hand, click, toggle_knob),
    mouse_marker(mouse_parent_end),
    mouse_marker(mouse_list_end),
};

using Routines = StandardRoutines<&nav_header, nav_map>;

GaugeHeader nav_header = {
    .version = gauge_version_610,
    .name = variant.gauge_name,
    .root_list = nav_roots,
    .query = Routines::query,
    .install = nav_install,
    .initialize = nav_initialize,
    .update = nav_update,
    .generate = Routines::generate,
    .draw = Routines::draw,
    .kill = nav_kill,
    .reserved = 0,
    .size_x_mm = 70,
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
    .gauges = {&nav_header, nullptr},
};
}

namespace {

// Called by the host with its install parameter: the preset record exists
// (with the defaults) before the mouse map is registered.
void GAUGE_CALL nav_install(int32_t parameter) {
    prepare_preset(nav_preset, preset_defaults);
    Routines::install(parameter);
}

// Called by the host after install: the active frequency is bound, the
// standby comes from the registry.
void GAUGE_CALL nav_initialize() {
    Routines::initialize();
    panel().initialize_variable(&active_var);
    load_preset(nav_preset, variant.preset_name, preset_defaults);
}

// Called by the host every frame.
void GAUGE_CALL nav_update() {
    Routines::update();
    panel().lookup_variable(&active_var);
}

// Called by the host when the gauge is removed: the standby is stored while
// the map is still registered; the record goes last.
void GAUGE_CALL nav_kill() {
    save_preset(nav_preset, variant.preset_name);
    Routines::kill();
    release_preset(nav_preset);
}

// Called by the host during update when the active token changed: "1", the
// four digits with a point before the last two. 0x1085 -> "110.85",
// 0x0800 -> "108.00".
double GAUGE_CALL draw_active_readout(double value) {
    panel().lookup_variable(&active_var);
    format_bcd_dotted(active_var.value.word | 0x10000, upper_readout.text);
    return value;
}

// Called by the host during update as token 1 changes, i.e. every update.
double GAUGE_CALL draw_standby_readout(double value) {
    format_bcd_dotted(nav_preset->standby_word | 0x10000, lower_readout.text);
    return value;
}

// Called by the host on a click on a standby whole-MHz button: 1 MHz up or
// down, stopping at the band edge (117.50 up gives 117.95).
template <int32_t step> int32_t GAUGE_CALL step_standby_whole(PixelPoint*, uint32_t) {
    nav_preset->standby_word = step_clamped(nav_preset->standby_word, step, band_low, band_high);
    return 1;
}

// Called by the host on a click on a standby fraction button: 50 kHz up or
// down, stopping at the band edge.
template <int32_t step> int32_t GAUGE_CALL step_standby_fraction(PixelPoint*, uint32_t) {
    nav_preset->standby_word = step_clamped(nav_preset->standby_word, step, band_low, band_high);
    return 1;
}

// The active frequency in 10 kHz units above 100 MHz, as refreshed now.
int32_t active_units() {
    panel().lookup_variable(&active_var);
    int32_t value = 0;
    bcd_to_int(active_var.value.word, &value);
    return value;
}

// Sends a frequency in 10 kHz units above 100 MHz as the host's four digits.
void send_active_units(int32_t units) {
    FrequencyBcd word = 0;
    int_to_bcd(units, &word);
    panel().trigger_event(variant.event_set_active, word);
}

// Called by the host on a click on the knob's left part, and again every
// frame while held: 50 kHz down, below 108.00 to 117.95.
int32_t GAUGE_CALL tune_down(PixelPoint*, uint32_t) {
    const int32_t units = wrap_sub(active_units(), 5);
    send_active_units(units < band_low ? band_high : units);
    return 1;
}

// Called by the host on a click on the knob's right part, and again every
// frame while held: 50 kHz up, above 117.95 to 108.00. Off the 50 kHz grid
// stays off it (0x1082 gives 0x1087).
int32_t GAUGE_CALL tune_up(PixelPoint*, uint32_t) {
    const int32_t units = wrap_add(active_units(), 5);
    send_active_units(units > band_high ? band_low : units);
    return 1;
}

// Called by the host on a click on the knob's centre: the host's push-pull
// event, and the knob shown pulled out or pushed back in.
int32_t GAUGE_CALL toggle_knob(PixelPoint*, uint32_t) {
    pull_or_push_knob(variant.event_knob, knob_pulled, knob_picture.header);
    return 1;
}

// Called by the host on a click on MEM: the host takes the standby as its
// active frequency, the standby takes the active one.
int32_t GAUGE_CALL transfer_standby(PixelPoint*, uint32_t) {
    panel().lookup_variable(&active_var);
    const FrequencyBcd old_standby = nav_preset->standby_word;
    nav_preset->standby_word = active_var.value.word;
    panel().trigger_event(variant.event_set_active, old_standby);
    return 1;
}

} // namespace

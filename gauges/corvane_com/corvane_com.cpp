// "TOVRIN_CORVANE_COM": the COM radio, 118.000 to 137.000 MHz. The upper
// readout shows the host's active frequency (token 23) and its buttons ask
// the host to step it; the lower readout shows the standby frequency, kept in
// the preset record and tuned here with clamping at the band edges; MEM swaps
// the two; the knob tunes the active frequency by the channel spacing with
// wrap-around, and its centre switches the spacing between 25 and 50 kHz.
//
// Words: the active value is four BCD digits of (frequency - 100 MHz) down to
// 10 kHz, 0x1832 for 118.325 (a low digit 2 or 7 stands for a further 5 kHz);
// the standby word carries the kHz digit too, 0x18325.
#include "framework/lifecycle.h"
#include "radio/face.h"
#include "radio/preset_store.h"

using namespace gauge;
using namespace radio;

namespace {

// Lifecycle: the standard bodies, but install makes the preset record,
// initialize binds the active frequency and loads the preset, update
// refreshes it, kill saves the preset first.
void GAUGE_CALL com_install(int32_t parameter);
void GAUGE_CALL com_initialize();
void GAUGE_CALL com_update();
void GAUGE_CALL com_kill();

// Readouts.
double GAUGE_CALL draw_active_readout(double value);
double GAUGE_CALL draw_standby_readout(double value);

// Mouse map.
template <int32_t direction> int32_t GAUGE_CALL step_standby_whole(PixelPoint*, uint32_t);
template <int32_t direction> int32_t GAUGE_CALL step_standby_fraction(PixelPoint*, uint32_t);
int32_t GAUGE_CALL transfer_standby(PixelPoint*, uint32_t);
int32_t GAUGE_CALL tune_down(PixelPoint*, uint32_t);
int32_t GAUGE_CALL tune_up(PixelPoint*, uint32_t);
int32_t GAUGE_CALL toggle_spacing(PixelPoint*, uint32_t);

extern GaugeHeader com_header;

// The standby frequency, kept between runs under "TOVRINRAD301".
struct ComPreset {
    FrequencyBcd standby_word; // 0x18325 is 118.325 MHz
};

// Module state.
HostVariable active_var = host_variable(23);
ComPreset* com_preset = nullptr;
uint16_t channel_step = 25; // kHz: 25 or 50

constexpr const char* preset_name = radio::com_preset_name;
// 118.000 MHz, with a leading hundreds digit the readout and the transfer keep.
constexpr ComPreset preset_defaults = {.standby_word = 0x118000};

// The standby band in kHz above 100 MHz; the knob wraps below 36975.
constexpr int32_t band_low = 18000;
constexpr int32_t band_high = 37000;
constexpr int32_t tune_high = 36975;

// Host events.
enum : uint32_t {
    event_whole_down = 0x10064,
    event_whole_up = 0x10065,
    event_fraction_down = 0x10066,
    event_fraction_up = 0x10067,
    event_set_active = 0x100AB,
};

enum : int32_t {
    bitmap_face = 0x1000,
    bitmap_knob_pulled = 0x3000,
};

// Every element goes blank with the electrical system; the radio failures
// are listed but change nothing.
FailureRecord com_failures[] = {
    {.key = 9, .action = failure_none, .reserved = 0},
    {.key = 1, .action = failure_zero, .reserved = 0},
    {.key = 16, .action = failure_none, .reserved = 0},
    {.key = 0, .action = 0, .reserved = 0},
};

// Selection 4 the whole MHz (characters 0-2), 5 the fraction (4-5).
HighlightRange active_highlights[] = {
    {.selection_id = 4, .first = 0, .last = 2},
    {.selection_id = 5, .first = 4, .last = 5},
    {.selection_id = 0, .first = -1, .last = -1},
};

// The active frequency: token 23.
StringElement upper_readout = readout(
    &com_header, com_failures, {6, 16}, {host_variable(23), host_variable(0), host_variable(0)},
    {nullptr, nullptr, nullptr}, draw_active_readout, 0x0000FFFF, active_highlights);

// The standby frequency: token 1 only makes it refresh.
StringElement lower_readout = readout(
    &com_header, com_failures, {6, 48}, {host_variable(1), host_variable(0), host_variable(0)},
    {nullptr, nullptr, nullptr}, draw_standby_readout, 0x000064FF, nullptr);

// The knob drawn pulled out: shown while the spacing is 50 kHz.
StaticImageElement knob_picture = {
    .header = {.kind = kind_static_image,
               .image_id = bitmap_knob_pulled,
               .position = {90, 90},
               .previous_position = {0, 0},
               .pivot_offset = {0, 0},
               .gauge = &com_header,
               .previous_element = nullptr,
               .children = nullptr,
               .failures = com_failures,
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
               .gauge = &com_header,
               .previous_element = nullptr,
               .children = background_children,
               .failures = com_failures,
               .draw_flags = draw_transparent,
               .special_flags = 0,
               .reserved = 0},
    .image = nullptr,
    .host_words = {},
};

ElementHeader* com_roots[] = {&background.header};

constexpr uint32_t click = mouse_left_single;
constexpr uint32_t click_repeat = mouse_left_single | mouse_repeat;

// Whole-MHz and fraction buttons over the active readout (left and right
// part), the same over the standby readout, MEM, and the knob's left, centre
// and right.
MouseRect com_map[] = {
    mouse_marker(mouse_parent),
    child_rect(30, 20, 40, 30, cursor_up_arrow, click, send_active_step<event_whole_up>),
    child_rect(10, 20, 20, 30, cursor_down_arrow, click, send_active_step<event_whole_down>),
    child_rect(100, 20, 15, 30, cursor_up_arrow, click, send_active_step<event_fraction_up>),
    child_rect(73, 20, 25, 30, cursor_down_arrow, click, send_active_step<event_fraction_down>),
    child_rect(30, 55, 40, 30, cursor_up_arrow, click, step_standby_whole<1>),
    child_rect(10, 55, 20, 30, cursor_down_arrow, click, step_standby_whole<-1>),
    child_rect(100, 55, 15, 30, cursor_up_arrow, click, step_standby_fraction<1>),
    child_rect(73, 55, 25, 30, cursor_down_arrow, click, step_standby_fraction<-1>),
    child_rect(120, 30, 20, 20, cursor_hand, click, transfer_standby),
    child_rect(90, 90, 20, 50, cursor_down_arrow, click_repeat, tune_down),
    child_rect(110, 90, 20, 50, cursor_hand, click_repeat, toggle_spacing),
    child_rect(130, 90, 20, 50, cursor_up_arrow, click_repeat, tune_up),
    mouse_marker(mouse_parent_end),
    mouse_marker(mouse_list_end),
};

using Routines = StandardRoutines<&com_header, com_map>;

GaugeHeader com_header = {
    .version = gauge_version_610,
    .name = "TOVRIN_CORVANE_COM",
    .root_list = com_roots,
    .query = Routines::query,
    .install = com_install,
    .initialize = com_initialize,
    .update = com_update,
    .generate = Routines::generate,
    .draw = Routines::draw,
    .kill = com_kill,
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
    .gauges = {&com_header, nullptr},
};
}

namespace {

// Called by the host with its install parameter: the preset record exists
// (with the defaults) before the mouse map is registered.
void GAUGE_CALL com_install(int32_t parameter) {
    prepare_preset(com_preset, preset_defaults);
    Routines::install(parameter);
}

// Called by the host after install: the active frequency is bound, the
// standby comes from the registry.
void GAUGE_CALL com_initialize() {
    Routines::initialize();
    panel().initialize_variable(&active_var);
    load_preset(com_preset, preset_name, preset_defaults);
}

// Called by the host every frame.
void GAUGE_CALL com_update() {
    Routines::update();
    panel().lookup_variable(&active_var);
}

// Called by the host when the gauge is removed: the standby is stored while
// the map is still registered; the record goes last.
void GAUGE_CALL com_kill() {
    save_preset(com_preset, preset_name);
    Routines::kill();
    release_preset(com_preset);
}

// Called by the host during update when token 23 changed: "1", the four
// digits with a point before the last two. 0x1830 -> "118.30".
double GAUGE_CALL draw_active_readout(double value) {
    panel().lookup_variable(&active_var);
    format_bcd_dotted(active_var.value.word | 0x10000, upper_readout.text);
    return value;
}

// Called by the host during update as token 1 changes, i.e. every update:
// the word without its kHz digit, the leading digit always 1.
// 0x18325 -> "118.32", 0x118000 -> "118.00".
double GAUGE_CALL draw_standby_readout(double value) {
    format_bcd_dotted((com_preset->standby_word >> 4) | 0x10000, lower_readout.text);
    return value;
}

// Called by the host on a click on a standby whole-MHz button: 1 MHz up or
// down, stopping at the band edge (118.500 down gives 118.000).
template <int32_t direction> int32_t GAUGE_CALL step_standby_whole(PixelPoint*, uint32_t) {
    com_preset->standby_word =
        step_clamped(com_preset->standby_word, direction * 1000, band_low, band_high);
    return 1;
}

// Called by the host on a click on a standby fraction button: one channel
// up or down, stopping at the band edge.
template <int32_t direction> int32_t GAUGE_CALL step_standby_fraction(PixelPoint*, uint32_t) {
    com_preset->standby_word =
        step_clamped(com_preset->standby_word, direction * channel_step, band_low, band_high);
    return 1;
}

// The active value's low digit 2 or 7 stands for a further 5 kHz.
bool carries_5khz(uint32_t active) {
    const uint32_t low_digit = active & 0xF;
    return low_digit == 2 || low_digit == 7;
}

// The active frequency in kHz above 100 MHz, as refreshed now.
//   0x1830 -> 18300, 0x1832 -> 18325, 0x1837 -> 18375
int32_t active_khz() {
    panel().lookup_variable(&active_var);
    int32_t value = 0;
    bcd_to_int(active_var.value.word & 0xFFFF, &value);
    value *= 10;
    return carries_5khz(active_var.value.word) ? value + 5 : value;
}

// Sends kHz above 100 MHz as the host's four digits (the kHz digit dropped):
// 18350 -> 0x1835.
void send_active_khz(int32_t khz) {
    FrequencyBcd word = 0;
    int_to_bcd(khz, &word);
    panel().trigger_event(event_set_active, word >> 4);
}

// Called by the host on a click on the knob's left part, and again every
// frame while held: one channel down, below 118.000 to the band's last
// channel (136.975 or 136.950).
int32_t GAUGE_CALL tune_down(PixelPoint*, uint32_t) {
    int32_t khz = active_khz() - channel_step;
    if (khz < band_low) {
        khz = band_high - channel_step;
    }
    send_active_khz(khz);
    return 1;
}

// Called by the host on a click on the knob's right part, and again every
// frame while held: one channel up, above 136.975 back to 118.000.
int32_t GAUGE_CALL tune_up(PixelPoint*, uint32_t) {
    int32_t khz = active_khz() + channel_step;
    if (khz > tune_high) {
        khz = band_low;
    }
    send_active_khz(khz);
    return 1;
}

// Called by the host on a click on the knob's centre, and again every frame
// while held: 25 kHz spacing becomes 50 with the knob shown pulled out, and
// back.
int32_t GAUGE_CALL toggle_spacing(PixelPoint*, uint32_t) {
    channel_step = channel_step == 25 ? 50 : 25;
    set_hidden(knob_picture.header, channel_step == 25);
    return 1;
}

// Called by the host on a click on MEM: the host takes the standby as its
// active frequency, the standby takes the active one. The standby's bits 16
// and up travel with it (the default word sends 0x11800).
int32_t GAUGE_CALL transfer_standby(PixelPoint*, uint32_t) {
    panel().lookup_variable(&active_var);
    const uint32_t active = active_var.value.word;
    const uint32_t old_standby = com_preset->standby_word >> 4;
    com_preset->standby_word = (active << 4) + (carries_5khz(active) ? 5 : 0);
    panel().trigger_event(event_set_active, old_standby);
    return 1;
}

} // namespace

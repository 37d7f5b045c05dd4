// "TOVRIN_CORVANE_ADF": the ADF receiver's control head. The upper readout
// shows the host's active frequency (tokens 16-18) and its digit buttons ask
// the host to step it; the lower readout shows the standby frequency, kept in
// the preset record and set digit by digit here; MEM swaps the two; the knob
// tunes the active frequency, its centre pulls and pushes it.
#include "framework/convert.h"
#include "framework/lifecycle.h"
#include "radio/bcd.h"
#include "radio/face.h"
#include "radio/preset_store.h"

using namespace gauge;
using namespace radio;

namespace {

// Lifecycle: the standard bodies, but install makes the preset record,
// initialize and kill also load and save it.
void GAUGE_CALL adf_install(int32_t parameter);
void GAUGE_CALL adf_initialize();
void GAUGE_CALL adf_kill();

// Upper readout: its three sources' callbacks and its text.
double GAUGE_CALL on_active_main(HostVariable* variable);
double GAUGE_CALL on_extended_mode(HostVariable* variable);
double GAUGE_CALL on_active_ext(HostVariable* variable);
double GAUGE_CALL draw_active_readout(double value);

// Lower readout.
double GAUGE_CALL draw_standby_readout(double value);

// Mouse map.
template <int32_t step> int32_t GAUGE_CALL step_standby_main(PixelPoint*, uint32_t);
template <int32_t step> int32_t GAUGE_CALL step_standby_tenths(PixelPoint*, uint32_t);
int32_t GAUGE_CALL set_standby_thousands(PixelPoint*, uint32_t);
int32_t GAUGE_CALL clear_standby_thousands(PixelPoint*, uint32_t);
int32_t GAUGE_CALL transfer_standby(PixelPoint*, uint32_t);
int32_t GAUGE_CALL tune_down(PixelPoint*, uint32_t);
int32_t GAUGE_CALL tune_up(PixelPoint*, uint32_t);
int32_t GAUGE_CALL toggle_knob(PixelPoint*, uint32_t);

extern GaugeHeader adf_header;

// The standby frequency, kept between runs under "TOVRINRAD201".
struct AdfPreset {
    FrequencyBcd standby_main;
    FrequencyBcd standby_ext; // tenths in nibble 0, thousands in nibble 2
};

// Module state.
FrequencyBcd active_main = 0; // token 16 as last delivered
int32_t extended_mode = 0;    // token 17 as last delivered, truncated
FrequencyBcd active_ext = 0;  // token 18 as last delivered
AdfPreset* adf_preset = nullptr;
uint32_t knob_pulled = 0;

constexpr const char* preset_name = radio::adf_preset_name;
constexpr AdfPreset preset_defaults = {.standby_main = 0x200, .standby_ext = 0x1};

// Host events.
enum : uint32_t {
    event_set_plain = 0x100B2,
    event_set_extended_low = 0x1024A,
    event_set_extended_high = 0x1024B,
    event_knob = 0x10136,
};

enum : int32_t {
    bitmap_face = 0x1000,
    bitmap_knob_pulled = 0x3000,
};

// Every element goes blank with the electrical system or the navigation radios.
FailureRecord adf_failures[] = {
    {.key = 1, .action = failure_zero, .reserved = 0},
    {.key = 16, .action = failure_zero, .reserved = 0},
    {.key = 0, .action = 0, .reserved = 0},
};

// Selection 19 the hundreds, 20 the tens, 21 the units; in extended mode 19
// takes the thousands character too.
HighlightRange plain_highlights[] = {
    {.selection_id = 19, .first = 1, .last = 1},
    {.selection_id = 20, .first = 2, .last = 2},
    {.selection_id = 21, .first = 3, .last = 3},
    {.selection_id = 0, .first = -1, .last = -1},
};
HighlightRange extended_highlights[] = {
    {.selection_id = 19, .first = 0, .last = 1},
    {.selection_id = 20, .first = 2, .last = 2},
    {.selection_id = 21, .first = 3, .last = 3},
    {.selection_id = 0, .first = -1, .last = -1},
};

// The active frequency: tokens 16, 17, 18.
StringElement upper_readout = readout(&adf_header, adf_failures, {6, 16},
                                      {host_variable(16), host_variable(17), host_variable(18)},
                                      {on_active_main, on_extended_mode, on_active_ext},
                                      draw_active_readout, 0x0000FFFF, plain_highlights);

// The standby frequency: token 1 only makes it refresh.
StringElement lower_readout = readout(
    &adf_header, adf_failures, {6, 48}, {host_variable(1), host_variable(0), host_variable(0)},
    {nullptr, nullptr, nullptr}, draw_standby_readout, 0x000064FF, nullptr);

// The knob drawn pulled out; hidden until the first click on its centre.
StaticImageElement knob_picture = {
    .header = {.kind = kind_static_image,
               .image_id = bitmap_knob_pulled,
               .position = {90, 90},
               .previous_position = {0, 0},
               .pivot_offset = {0, 0},
               .gauge = &adf_header,
               .previous_element = nullptr,
               .children = nullptr,
               .failures = adf_failures,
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
               .gauge = &adf_header,
               .previous_element = nullptr,
               .children = background_children,
               .failures = adf_failures,
               .draw_flags = draw_transparent,
               .special_flags = 0,
               .reserved = 0},
    .image = nullptr,
    .host_words = {},
};

ElementHeader* adf_roots[] = {&background.header};

constexpr uint32_t click = mouse_left_single;
constexpr uint32_t click_repeat = mouse_left_single | mouse_repeat;

// Active digit buttons over the upper readout, standby digit buttons over the
// lower one, MEM, and the knob's left, right and centre parts.
MouseRect adf_map[] = {
    mouse_marker(mouse_parent),
    child_rect(25, 25, 18, 25, cursor_up_arrow, click, send_active_step<0x10070>),
    child_rect(45, 25, 18, 25, cursor_up_arrow, click, send_active_step<0x10071>),
    child_rect(65, 25, 18, 25, cursor_up_arrow, click, send_active_step<0x10072>),
    child_rect(25, 51, 18, 25, cursor_down_arrow, click, send_active_step<0x10082>),
    child_rect(45, 51, 18, 25, cursor_down_arrow, click, send_active_step<0x10083>),
    child_rect(65, 51, 18, 25, cursor_down_arrow, click, send_active_step<0x10084>),
    child_rect(10, 65, 18, 10, cursor_up_arrow, click, set_standby_thousands),
    child_rect(25, 65, 18, 15, cursor_up_arrow, click, step_standby_main<100>),
    child_rect(45, 65, 18, 15, cursor_up_arrow, click, step_standby_main<10>),
    child_rect(65, 65, 18, 15, cursor_up_arrow, click, step_standby_main<1>),
    child_rect(105, 65, 18, 15, cursor_up_arrow, click, step_standby_tenths<1>),
    child_rect(10, 77, 18, 10, cursor_down_arrow, click, clear_standby_thousands),
    child_rect(25, 77, 18, 15, cursor_down_arrow, click, step_standby_main<-100>),
    child_rect(45, 77, 18, 15, cursor_down_arrow, click, step_standby_main<-10>),
    child_rect(65, 77, 18, 15, cursor_down_arrow, click, step_standby_main<-1>),
    child_rect(105, 77, 18, 15, cursor_down_arrow, click, step_standby_tenths<-1>),
    child_rect(120, 30, 20, 20, cursor_hand, click, transfer_standby),
    child_rect(90, 90, 20, 50, cursor_down_arrow, click_repeat, tune_down),
    child_rect(130, 90, 20, 50, cursor_up_arrow, click_repeat, tune_up),
    child_rect(110, 90, 20, 50, cursor_hand, click, toggle_knob),
    mouse_marker(mouse_parent_end),
    mouse_marker(mouse_list_end),
};

using Routines = StandardRoutines<&adf_header, adf_map>;

GaugeHeader adf_header = {
    .version = gauge_version_610,
    .name = "TOVRIN_CORVANE_ADF",
    .root_list = adf_roots,
    .query = Routines::query,
    .install = adf_install,
    .initialize = adf_initialize,
    .update = Routines::update,
    .generate = Routines::generate,
    .draw = Routines::draw,
    .kill = adf_kill,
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
    .gauges = {&adf_header, nullptr},
};
}

namespace {

// Called by the host with its install parameter: the preset record exists
// (with the defaults) before the mouse map is registered.
void GAUGE_CALL adf_install(int32_t parameter) {
    prepare_preset(adf_preset, preset_defaults);
    Routines::install(parameter);
}

// Called by the host after install: the standby comes from the registry.
void GAUGE_CALL adf_initialize() {
    Routines::initialize();
    load_preset(adf_preset, preset_name, preset_defaults);
}
// Called by the host when the gauge is removed: the standby is stored.
void GAUGE_CALL adf_kill() {
    Routines::kill();
    save_preset(adf_preset, preset_name);
    release_preset(adf_preset);
}

// Called by the host after each refresh of token 16, during update. Returns
// the word as a number so that the host sees every change.
double GAUGE_CALL on_active_main(HostVariable* variable) {
    active_main = variable->value.word;
    return active_main;
}

// Called by the host after each refresh of token 17, during update: the
// readout's highlights follow the mode.
double GAUGE_CALL on_extended_mode(HostVariable* variable) {
    extended_mode = float_to_int32(variable->value.number);
    upper_readout.highlights = extended_mode != 0 ? extended_highlights : plain_highlights;
    return variable->value.number;
}

// Called by the host after each refresh of token 18, during update.
double GAUGE_CALL on_active_ext(HostVariable* variable) {
    active_ext = variable->value.word;
    return active_ext;
}

// Called by the host during update when one of tokens 16-18 changed.
double GAUGE_CALL draw_active_readout(double value) {
    format_adf_readout(active_main, active_ext, extended_mode, upper_readout.text);
    return value;
}

// Called by the host during update as token 1 changes, i.e. every update.
double GAUGE_CALL draw_standby_readout(double value) {
    format_adf_readout(adf_preset->standby_main, adf_preset->standby_ext, extended_mode,
                       lower_readout.text);
    return value;
}

// Sends a frequency to the host: in extended mode hundreds..tenths as one
// 16-bit BCD word (0x1024B from 1000 kHz up, else 0x1024A), in plain mode the
// main word as it is (0x100B2).
//   main 0x512, ext 0x003, extended -> 0x1024A with 0x5123
//   main 0x699, ext 0x109, extended -> 0x1024B with 0x6999
//   main 0x512, plain               -> 0x100B2 with 0x512
void send_adf_frequency(FrequencyBcd main_word, FrequencyBcd extension_word, int32_t mode) {
    if (mode != 0) {
        const uint32_t argument = (main_word & 0xFFF) << 4 | (extension_word & 0xF);
        panel().trigger_event((extension_word & 0xF00) != 0 ? event_set_extended_high
                                                            : event_set_extended_low,
                              argument);
    } else {
        panel().trigger_event(event_set_plain, main_word);
    }
}

// The active frequency in whole kHz and its tenths, from the module's copies.
void active_frequency(int32_t& khz, int32_t& tenths) {
    bcd_to_int(active_main, &khz);
    bcd_to_int(active_ext & 0xF, &tenths);
    if ((active_ext & 0xF00) != 0) {
        khz = wrap_add(khz, 1000);
    }
}

// Sends khz.tenths in extended mode: above 999 kHz the thousands go into the
// extension word.
void send_extended(int32_t khz, int32_t tenths) {
    FrequencyBcd main_word = 0, extension_word = 0;
    int_to_bcd(khz, &main_word);
    int_to_bcd(tenths, &extension_word);
    if (khz > 999) {
        extension_word |= 0x100;
        main_word &= 0xFFF;
    }
    send_adf_frequency(main_word, extension_word, extended_mode);
}

// Sends a plain-mode frequency in whole kHz.
void send_plain(int32_t khz) {
    FrequencyBcd main_word = 0;
    int_to_bcd(khz, &main_word);
    send_adf_frequency(main_word, 0, 0);
}

// Applies `step` to a standby word as an integer, with no range limit.
void step_standby_word(FrequencyBcd& word, int32_t step) {
    int32_t value = 0;
    bcd_to_int(word, &value);
    int_to_bcd(wrap_add(value, step), &word);
}

// Called by the host on a click on a standby hundreds/tens/units button.
template <int32_t step> int32_t GAUGE_CALL step_standby_main(PixelPoint*, uint32_t) {
    step_standby_word(adf_preset->standby_main, step);
    return 1;
}

// Called by the host on a click on the standby tenths buttons.
template <int32_t step> int32_t GAUGE_CALL step_standby_tenths(PixelPoint*, uint32_t) {
    step_standby_word(adf_preset->standby_ext, step);
    return 1;
}

// Called by the host on a click on the standby thousands up button: 1000 kHz
// and above, unless already there.
int32_t GAUGE_CALL set_standby_thousands(PixelPoint*, uint32_t) {
    int32_t value = 0;
    bcd_to_int(adf_preset->standby_ext, &value);
    int_to_bcd(value < 100 ? value + 100 : value, &adf_preset->standby_ext);
    return 1;
}

// Called by the host on a click on the standby thousands down button.
int32_t GAUGE_CALL clear_standby_thousands(PixelPoint*, uint32_t) {
    int32_t value = 0;
    bcd_to_int(adf_preset->standby_ext, &value);
    int_to_bcd(value > 99 ? value - 100 : value, &adf_preset->standby_ext);
    return 1;
}

// Called by the host on a click on MEM: the host takes the standby as its
// active frequency, the standby takes the active one as last seen.
int32_t GAUGE_CALL transfer_standby(PixelPoint*, uint32_t) {
    const AdfPreset old = *adf_preset;
    adf_preset->standby_main = active_main;
    adf_preset->standby_ext = active_ext;
    send_adf_frequency(old.standby_main, old.standby_ext, extended_mode);
    return 1;
}

// Called by the host on a click on the knob's left part, and again every
// frame while held: one step down, 200.1 wrapping to 1699.9 (extended) or
// anything below 200 to 999 (plain).
int32_t GAUGE_CALL tune_down(PixelPoint*, uint32_t) {
    if (extended_mode != 0) {
        int32_t khz = 0, tenths = 0;
        active_frequency(khz, tenths);
        if (tenths == 0) {
            tenths = 9;
            khz = wrap_sub(khz, 1);
        } else {
            tenths = wrap_sub(tenths, 1);
        }
        if (khz == 200 && tenths == 0) {
            khz = 1699;
            tenths = 9;
        }
        send_extended(khz, tenths);
    } else {
        int32_t khz = 0;
        bcd_to_int(active_main, &khz);
        khz = wrap_sub(khz, 1);
        send_plain(khz < 200 ? 999 : khz);
    }
    return 1;
}

// Called by the host on a click on the knob's right part, and again every
// frame while held: one step up, past 1699.9 to 200.1 (extended) or past 999
// to 200 (plain).
int32_t GAUGE_CALL tune_up(PixelPoint*, uint32_t) {
    if (extended_mode != 0) {
        int32_t khz = 0, tenths = 0;
        active_frequency(khz, tenths);
        if (tenths == 9) {
            tenths = 0;
            khz = wrap_add(khz, 1);
        } else {
            tenths = wrap_add(tenths, 1);
        }
        if (khz > 1699) {
            khz = 200;
            tenths = 1;
        }
        send_extended(khz, tenths);
    } else {
        int32_t khz = 0;
        bcd_to_int(active_main, &khz);
        khz = wrap_add(khz, 1);
        send_plain(khz > 999 ? 200 : khz);
    }
    return 1;
}

// Called by the host on a click on the knob's centre: the knob is pulled out
// or pushed back in (the picture is the gauge's own state).
int32_t GAUGE_CALL toggle_knob(PixelPoint*, uint32_t) {
    pull_or_push_knob(event_knob, knob_pulled, knob_picture.header);
    return 1;
}

} // namespace

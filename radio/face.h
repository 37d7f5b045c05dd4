// What the four radio faces share: the readout record, the click that only
// sends a host event, the knob's push-pull, and the standby step that stops
// at the band edge.
#pragma once

#include "framework/convert.h"
#include "framework/lifecycle.h"
#include "radio/bcd.h"

namespace radio {

// A readout: a 115 x 25 text box of six characters, red Tahoma bold on
// black. This one belongs to `gauge` at `position`, failing with `failures`; the readouts
// differ only in their sources, callbacks and highlighting.
constexpr gauge::StringElement
readout(gauge::GaugeHeader* gauge, gauge::FailureRecord* failures, gauge::PixelPoint position,
        const gauge::HostVariable (&sources)[3], const gauge::ValueCallback (&source_callbacks)[3],
        gauge::TextCallback text, uint32_t highlight_color, gauge::HighlightRange* highlights) {
    return {
        .header = {.kind = gauge::kind_string,
                   .image_id = -1,
                   .position = position,
                   .previous_position = {0, 0},
                   .pivot_offset = {0, 0},
                   .gauge = gauge,
                   .previous_element = nullptr,
                   .children = nullptr,
                   .failures = failures,
                   .draw_flags = gauge::draw_erase | gauge::draw_bright,
                   .special_flags = 0,
                   .reserved = 0},
        .sources = {sources[0], sources[1], sources[2]},
        .saved_values = {},
        .source_callbacks = {source_callbacks[0], source_callbacks[1], source_callbacks[2]},
        .text_callback = text,
        .text = nullptr,
        .host_word = 0,
        .box_size = {115, 25},
        .host_words_a = {},
        .text_color = 0x000000FF,
        .back_color = 0x00000000,
        .highlight_color = highlight_color,
        .host_words_b = {},
        .font_name = "Tahoma",
        .font_weight = 700,
        .font_charset = 1,
        .text_format = 0x25,
        .max_chars = 6,
        .reserved = 0,
        .highlights = highlights,
        .host_words_c = {},
    };
}

// Called by the host on a click on an active-frequency button: the host steps
// its own frequency on `event_id`; the gauge keeps nothing.
template <uint32_t event_id> int32_t GAUGE_CALL send_active_step(gauge::PixelPoint*, uint32_t) {
    gauge::panel().trigger_event(event_id, 0);
    return 1;
}

// The knob's centre of the ADF and the NAV radios: the host's push-pull event
// `event_id`, then the knob pulled out (its picture shown) or pushed back in.
inline void pull_or_push_knob(uint32_t event_id, uint32_t& knob_pulled,
                              gauge::ElementHeader& picture) {
    gauge::panel().trigger_event(event_id, 0);
    knob_pulled = knob_pulled == 0 ? 1 : 0;
    gauge::set_hidden(picture, knob_pulled == 0);
}

// `word` as a tuning integer moved by `step`, stopping at `high` going up and
// at `low` going down (only at the edge it moves towards), as a word again.
//   (0x36975, +1000, 18000, 37000) -> 0x37000
//   (0x18500, -1000, 18000, 37000) -> 0x18000
//   (0x40000, -25,   18000, 37000) -> 0x39975  (above the band, moving down)
inline FrequencyBcd step_clamped(FrequencyBcd word, int32_t step, int32_t low, int32_t high) {
    int32_t value = 0;
    bcd_to_int(word, &value);
    value = gauge::wrap_add(value, step);
    if (step > 0 && value > high) {
        value = high;
    } else if (step < 0 && value < low) {
        value = low;
    }
    FrequencyBcd result = 0;
    int_to_bcd(value, &result);
    return result;
}

} // namespace radio

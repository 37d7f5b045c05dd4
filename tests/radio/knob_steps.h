// A radio's tuning knob through the host core, checked by each radio's own
// test: one press a case, from tokens the case sets, and the one event the
// radio must send for it; a table of cases either side of its band edges.
#pragma once

#include <cstdint>
#include <span>

namespace radio_test {

// A token and the value a case gives it first (token 0: none).
struct TokenValue {
    uint32_t token = 0;
    double value = 0;
};

// A point of the gauge in root-bitmap pixels.
struct Point {
    int32_t x, y;
};

// One press of the knob at `at`, after a frame that delivers `tokens`. It
// must send the event `event_id` with `arg`, or nothing when `event_id` is 0
// (a press that only changes the radio's mode).
struct KnobStep {
    const char* what; // for the failure message: "plain 201 down"
    TokenValue tokens[3];
    Point at;
    uint32_t event_id;
    uint32_t arg;
};

// Places `gauge` of the radio module at `path` on a host of its own (the
// registry in memory) and runs `steps` in order (GoogleTest expectations,
// naming each step).
void check_knob_steps(const char* path, const char* gauge, std::span<const KnobStep> steps);

} // namespace radio_test

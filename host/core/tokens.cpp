#include "tokens.h"

#include <algorithm>
#include <cmath>

#include "framework/convert.h"
#include "radio/bcd.h"

namespace host {

bool is_integer_token(uint32_t token) {
    switch (token) {
    case token_adf_main:
    case token_adf_ext:
    case token_com:
    case token_nav1:
    case token_nav2:
        return true;
    default:
        return false;
    }
}

namespace {

// Radio digit selections and the events that step their digit: the ADF's
// hundreds, tens and units.
struct DigitStep {
    int32_t selection_id;
    uint32_t up;
    uint32_t down;
};
constexpr DigitStep digit_steps[] = {
    {.selection_id = 19, .up = event_adf_100_inc, .down = event_adf_100_dec},
    {.selection_id = 20, .up = event_adf_100_inc + 1, .down = event_adf_100_dec + 1},
    {.selection_id = 21, .up = event_adf_100_inc + 2, .down = event_adf_100_dec + 2},
};

// Names of the tokens the gauges read.
struct TokenName {
    uint32_t token;
    const char* name;
};
constexpr TokenName token_names[] = {
    {.token = token_tick, .name = "tick counter (18 Hz)"},
    {.token = token_adf_main, .name = "ADF frequency"},
    {.token = token_adf_extended, .name = "ADF 0.1 kHz tuning"},
    {.token = token_adf_ext, .name = "ADF tenths and thousands"},
    {.token = token_com, .name = "COM frequency"},
    {.token = token_nav1, .name = "NAV1 frequency"},
    {.token = token_nav2, .name = "NAV2 frequency"},
    {.token = token_on_ground, .name = "on ground"},
    {.token = token_airspeed_kt, .name = "airspeed (kt)"},
    {.token = token_fuel_flow_pph, .name = "engine 1 fuel flow (lb/h)"},
    {.token = token_brake, .name = "brakes (0-16384)"},
    {.token = token_parking_brake, .name = "parking brake (0-32768)"},
    {.token = token_flaps, .name = "flaps (0 up, 16384 full)"},
    {.token = token_gear, .name = "gear (0 up, 16384 down)"},
    {.token = token_oat_c, .name = "outside air (deg C)"},
    {.token = token_marker, .name = "marker beacon (1 outer, 2 middle, 3 inner)"},
};

} // namespace

const FailureKey failure_keys[6] = {
    {.key = 1, .name = "electrical (old form)"}, {.key = 2, .name = "engine"},
    {.key = 9, .name = "communication radio"},   {.key = 10, .name = "fuel indicators"},
    {.key = 16, .name = "navigation radios"},    {.key = 20, .name = "electrical panels"},
};

std::optional<uint32_t> digit_step_event(int32_t selection_id, int direction) {
    for (const DigitStep& d : digit_steps) {
        if (d.selection_id == selection_id && direction != 0) {
            return direction > 0 ? d.up : d.down;
        }
    }
    return std::nullopt;
}

const char* token_name(uint32_t token) {
    for (const TokenName& t : token_names) {
        if (t.token == token) {
            return t.name;
        }
    }
    return nullptr;
}

double TokenStore::get(uint32_t token) const {
    auto it = values_.find(token);
    return it == values_.end() ? 0.0 : it->second;
}

void TokenStore::set(uint32_t token, double value) {
    if (is_integer_token(token)) {
        // Integer tokens keep their 32-bit pattern: -1 is stored as 0xFFFFFFFF.
        const double whole = std::trunc(value);
        const auto bits = std::isfinite(whole) && std::fabs(whole) < 9.2e18
                              ? static_cast<uint32_t>(static_cast<int64_t>(whole))
                              : 0u;
        value = bits;
    }
    values_[token] = value;
}

uint32_t TokenStore::word(uint32_t token) const {
    return static_cast<uint32_t>(get(token));
}

// The ADF's active digit buttons step the whole-kHz frequency by 100, 10 or 1
// and wrap within the band (200-999 kHz, or 200-1699 kHz in extended mode);
// the tenths stay as they are.
void AircraftModel::step_adf_digit(int32_t step_khz) {
    const bool extended = gauge::float_to_int32(tokens_.get(token_adf_extended)) != 0;
    const uint32_t ext = tokens_.word(token_adf_ext);
    int32_t khz = 0;
    radio::bcd_to_int(tokens_.word(token_adf_main) & 0xFFF, &khz);
    if (extended && (ext & 0xF00) != 0) {
        khz += 1000;
    }
    const int32_t low = 200, span = (extended ? 1699 : 999) - low + 1;
    khz = low + ((khz - low + step_khz) % span + span) % span;
    radio::FrequencyBcd main_word = 0;
    radio::int_to_bcd(khz % 1000, &main_word);
    tokens_.set_word(token_adf_main, main_word);
    if (extended) {
        tokens_.set_word(token_adf_ext, (ext & 0xF) | (khz >= 1000 ? 0x100u : 0u));
    }
}

// The gear event reverses the handle: travel starts towards the other end,
// or back if the gear is already travelling.
bool AircraftModel::apply(uint32_t event_id, uint32_t argument) {
    switch (event_id) {
    case event_gear_toggle: {
        const double now = tokens_.get(token_gear);
        const double heading = gear_target_.value_or(now >= 8192.0 ? 16384.0 : 0.0);
        gear_target_ = heading >= 8192.0 ? 0.0 : 16384.0;
        return true;
    }
    case event_adf_100_inc:
        step_adf_digit(100);
        return true;
    case event_adf_100_inc + 1:
        step_adf_digit(10);
        return true;
    case event_adf_100_inc + 2:
        step_adf_digit(1);
        return true;
    case event_adf_100_dec:
        step_adf_digit(-100);
        return true;
    case event_adf_100_dec + 1:
        step_adf_digit(-10);
        return true;
    case event_adf_100_dec + 2:
        step_adf_digit(-1);
        return true;
    case event_adf_set:
        tokens_.set_word(token_adf_main, argument);
        return true;
    case event_adf_set_low:
    case event_adf_set_high:
        tokens_.set_word(token_adf_main, (argument >> 4) & 0xFFF);
        tokens_.set_word(token_adf_ext,
                         (argument & 0xF) | (event_id == event_adf_set_high ? 0x100u : 0u));
        return true;
    case event_adf_knob_pull:
        return true;
    // The brake failure releases the brakes. The brake gauge sends it on every
    // frame its failure is latched on the ground, so there the brakes stay off.
    case event_brake_failure:
        tokens_.set(token_brake, 0.0);
        return true;
    default:
        return false;
    }
}

void AircraftModel::step() {
    if (gear_target_) {
        const double now = tokens_.get(token_gear);
        const double rate = 16384.0 / gear_travel_frames;
        const double next = now < *gear_target_ ? std::min(now + rate, *gear_target_)
                                                : std::max(now - rate, *gear_target_);
        tokens_.set(token_gear, next);
        if (next == *gear_target_) {
            gear_target_.reset();
        }
    }
}

} // namespace host

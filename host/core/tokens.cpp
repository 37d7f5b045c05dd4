#include "tokens.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "framework/convert.h"
#include "radio/bcd.h"

namespace host {

namespace {

// The host variables, in id order. Ranges are what the gauges expect (the
// fuel flow up to what its readout shows: 26000 lb/h, "---" from 10000).
// The aircraft at start: parked, engine idling, a standard day (15 degrees
// C), radios on stations a pilot would leave them on.
constexpr TokenInfo token_rows[] = {
    {.id = token_tick,
     .name = "tick counter (18 Hz)",
     .unit = "",
     .kind = TokenKind::number,
     .range = std::nullopt,
     .counter = true,
     .start = 0,
     .start_meaning = "no frame run yet"},
    {.id = token_adf_main,
     .name = "ADF frequency",
     .unit = "",
     .kind = TokenKind::bcd,
     .range = std::nullopt,
     .counter = false,
     .start = 0x890,
     .start_meaning = "ADF on a broadcast station, 890 kHz"},
    {.id = token_adf_extended,
     .name = "ADF 0.1 kHz tuning",
     .unit = "",
     .kind = TokenKind::number,
     .range = TokenRange{.min = 0, .max = 1, .step = 1},
     .counter = false,
     .start = 0,
     .start_meaning = "ADF tuned in whole kHz"},
    {.id = token_adf_ext,
     .name = "ADF tenths and thousands",
     .unit = "",
     .kind = TokenKind::bcd,
     .range = std::nullopt,
     .counter = false,
     .start = 0,
     .start_meaning = "ADF: no tenths, below 1000 kHz"},
    {.id = token_com,
     .name = "COM frequency",
     .unit = "",
     .kind = TokenKind::bcd,
     .range = std::nullopt,
     .counter = false,
     .start = 0x1870,
     .start_meaning = "COM on the tower, 118.70"},
    {.id = token_nav1,
     .name = "NAV1 frequency",
     .unit = "",
     .kind = TokenKind::bcd,
     .range = std::nullopt,
     .counter = false,
     .start = 0x1030,
     .start_meaning = "NAV1 on a localizer, 110.30"},
    {.id = token_nav2,
     .name = "NAV2 frequency",
     .unit = "",
     .kind = TokenKind::bcd,
     .range = std::nullopt,
     .counter = false,
     .start = 0x1390,
     .start_meaning = "NAV2 on a VOR, 113.90"},
    {.id = 60,
     .name = "on ground",
     .unit = "",
     .kind = TokenKind::number,
     .range = TokenRange{.min = 0, .max = 1, .step = 1},
     .counter = false,
     .start = 1,
     .start_meaning = "on the ground"},
    {.id = 61,
     .name = "airspeed",
     .unit = "kt",
     .kind = TokenKind::number,
     .range = TokenRange{.min = 0, .max = 350, .step = 1},
     .counter = false,
     .start = 0,
     .start_meaning = "standing still"},
    {.id = token_fuel_flow_pph,
     .name = "engine 1 fuel flow",
     .unit = "lb/h",
     .kind = TokenKind::number,
     .range = TokenRange{.min = 0, .max = 26000, .step = 10},
     .counter = false,
     .start = 400,
     .start_meaning = "engine idling, 400 lb/h"},
    {.id = token_brake,
     .name = "brakes (0-16384)",
     .unit = "",
     .kind = TokenKind::number,
     .range = TokenRange{.min = 0, .max = 16384, .step = 128},
     .counter = false,
     .start = 0,
     .start_meaning = "toe brakes off"},
    {.id = 323,
     .name = "parking brake (0-32768)",
     .unit = "",
     .kind = TokenKind::number,
     .range = TokenRange{.min = 0, .max = 32768, .step = 256},
     .counter = false,
     .start = 32768,
     .start_meaning = "parking brake set"},
    {.id = 329,
     .name = "flaps (0 up, 16384 full)",
     .unit = "",
     .kind = TokenKind::number,
     .range = TokenRange{.min = 0, .max = 16384, .step = 128},
     .counter = false,
     .start = 0,
     .start_meaning = "flaps up"},
    {.id = token_gear,
     .name = "gear (0 up, 16384 down)",
     .unit = "",
     .kind = TokenKind::number,
     .range = TokenRange{.min = 0, .max = 16384, .step = 128},
     .counter = false,
     .start = 16384,
     .start_meaning = "gear down and locked"},
    {.id = 341,
     .name = "outside air",
     .unit = "deg C",
     .kind = TokenKind::number,
     .range = TokenRange{.min = -60, .max = 50, .step = 1},
     .counter = false,
     .start = 15,
     .start_meaning = "standard day, 15 degrees C"},
    {.id = 354,
     .name = "marker beacon (1 outer, 2 middle, 3 inner)",
     .unit = "",
     .kind = TokenKind::number,
     .range = TokenRange{.min = 0, .max = 3, .step = 1},
     .counter = false,
     .start = 0,
     .start_meaning = "no marker beacon"},
};

// Radio digit selections and the events that step their digit: COM, NAV1
// and NAV2 whole MHz and fraction, the ADF's hundreds, tens and units.
constexpr DigitSelection digit_steps[] = {
    {.id = 4, .name = "COM whole MHz", .up = event_com_whole_dec + 1, .down = event_com_whole_dec},
    {.id = 5,
     .name = "COM fraction",
     .up = event_com_whole_dec + 3,
     .down = event_com_whole_dec + 2},
    {.id = 6,
     .name = "NAV1 whole MHz",
     .up = event_nav1_whole_dec + 1,
     .down = event_nav1_whole_dec},
    {.id = 7,
     .name = "NAV1 fraction",
     .up = event_nav1_whole_dec + 3,
     .down = event_nav1_whole_dec + 2},
    {.id = 8,
     .name = "NAV2 whole MHz",
     .up = event_nav2_whole_dec + 1,
     .down = event_nav2_whole_dec},
    {.id = 9,
     .name = "NAV2 fraction",
     .up = event_nav2_whole_dec + 3,
     .down = event_nav2_whole_dec + 2},
    {.id = 19, .name = "ADF hundreds", .up = event_adf_100_inc, .down = event_adf_100_dec},
    {.id = 20, .name = "ADF tens", .up = event_adf_100_inc + 1, .down = event_adf_100_dec + 1},
    {.id = 21, .name = "ADF units", .up = event_adf_100_inc + 2, .down = event_adf_100_dec + 2},
};

// The COM and NAV radios as the host tunes them: the token holding the
// active frequency, the first of its four step events (whole MHz down, up,
// fraction down, up), its set event, and its band in whole MHz and channels.
struct RadioBand {
    uint32_t token;
    uint32_t first_step_event;
    uint32_t set_event;
    int32_t low_mhz;
    int32_t high_mhz;
    int32_t channel_khz;
};
constexpr RadioBand radio_bands[] = {
    {.token = token_com,
     .first_step_event = event_com_whole_dec,
     .set_event = event_com_set,
     .low_mhz = 118,
     .high_mhz = 136,
     .channel_khz = 25},
    {.token = token_nav1,
     .first_step_event = event_nav1_whole_dec,
     .set_event = event_nav1_set,
     .low_mhz = 108,
     .high_mhz = 117,
     .channel_khz = 50},
    {.token = token_nav2,
     .first_step_event = event_nav2_whole_dec,
     .set_event = event_nav2_set,
     .low_mhz = 108,
     .high_mhz = 117,
     .channel_khz = 50},
};

// x modulo a positive n, never negative.
constexpr int32_t floor_mod(int32_t x, int32_t n) {
    return (x % n + n) % n;
}

} // namespace

std::span<const TokenInfo> host_variables() {
    return token_rows;
}

const TokenInfo* token_info(uint32_t token) {
    const auto row = std::ranges::find(token_rows, token, &TokenInfo::id);
    return row != std::end(token_rows) ? row : nullptr;
}

std::string token_label(uint32_t token) {
    const TokenInfo* row = token_info(token);
    if (row == nullptr) {
        return "token " + std::to_string(token);
    }
    return *row->unit == '\0' ? row->name : std::string(row->name) + " (" + row->unit + ")";
}

bool is_integer_token(uint32_t token) {
    const TokenInfo* row = token_info(token);
    return row != nullptr && row->kind != TokenKind::number;
}

TokenStore TokenStore::parked() {
    TokenStore store;
    for (const TokenInfo& t : token_rows) {
        store.set(t.id, t.start);
    }
    return store;
}

const FailureKey failure_keys[6] = {
    {.key = 1, .name = "electrical (old form)"}, {.key = 2, .name = "engine"},
    {.key = 9, .name = "communication radio"},   {.key = 10, .name = "fuel indicators"},
    {.key = 16, .name = "navigation radios"},    {.key = 20, .name = "electrical panels"},
};

std::span<const DigitSelection> digit_selections() {
    return digit_steps;
}

std::optional<uint32_t> digit_step_event(int32_t selection_id, int direction) {
    for (const DigitSelection& d : digit_steps) {
        if (d.id == selection_id && direction != 0) {
            return direction > 0 ? d.up : d.down;
        }
    }
    return std::nullopt;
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

// COM and NAV: a set event puts the four BCD digits of its argument (bits
// 0-15) into the radio's token; bits 16 and up are dropped (the COM's default
// standby sends 0x11800, which tunes 118.00). The step events work on the
// frequency in kHz, read with the gauges' rule that a last digit 2 or 7
// stands for a further 5 kHz (0x1832 is 118.325). Whole MHz up or down goes
// to the next whole MHz in that direction and keeps the fraction. Fraction
// up or down moves to the next channel (COM 25 kHz, NAV 50 kHz) in that
// direction (118.31 down is 118.30) and wraps within the MHz without
// carrying. Either way a whole MHz outside the band's (COM 118-136, NAV
// 108-117) then becomes its first going up, its last going down, the
// fraction kept: COM 137.00 whole MHz down is 136.00 and up 118.00, fraction
// up 118.025; NAV 107.50 whole MHz up is 108.50, 107.95 fraction up 108.00.
// The result is written back as four digits, the kHz digit dropped (118.375
// is 0x1837). The NAV knob events change nothing.
bool AircraftModel::apply_com_nav(uint32_t event_id, uint32_t argument) {
    for (const RadioBand& band : radio_bands) {
        if (event_id == band.set_event) {
            tokens_.set_word(band.token, argument & 0xFFFF);
            return true;
        }
        if (event_id < band.first_step_event || event_id > band.first_step_event + 3) {
            continue;
        }
        const uint32_t word = tokens_.word(band.token) & 0xFFFF;
        int32_t tens_khz = 0;
        radio::bcd_to_int(word, &tens_khz);
        const uint32_t low_digit = word & 0xF;
        const int32_t khz = tens_khz * 10 + (low_digit == 2 || low_digit == 7 ? 5 : 0);
        int32_t mhz = 100 + khz / 1000;
        int32_t fraction_khz = khz % 1000;
        const uint32_t step = event_id - band.first_step_event; // 0, 1, 2, 3
        const int32_t direction = step % 2 == 0 ? -1 : 1;
        if (step < 2) {
            mhz += direction;
        } else {
            // The next channel in the direction of the press: from an
            // off-grid fraction, the channel above it or the one below it.
            const int32_t channels = 1000 / band.channel_khz;
            const int32_t below = fraction_khz / band.channel_khz;
            const bool on_grid = fraction_khz % band.channel_khz == 0;
            const int32_t next = direction > 0 ? below + 1 : (on_grid ? below - 1 : below);
            fraction_khz = floor_mod(next, channels) * band.channel_khz;
        }
        // Step, then wrap: from past the band's end (or below its start,
        // going up) its first MHz, going down its last.
        if (mhz < band.low_mhz || mhz > band.high_mhz) {
            mhz = direction > 0 ? band.low_mhz : band.high_mhz;
        }
        radio::FrequencyBcd result = 0;
        radio::int_to_bcd((mhz - 100) * 1000 + fraction_khz, &result);
        tokens_.set_word(band.token, result >> 4);
        return true;
    }
    return event_id == event_nav1_knob_pull || event_id == event_nav2_knob_pull;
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
        return apply_com_nav(event_id, argument);
    }
}

void AircraftModel::step() {
    if (gear_target_) {
        const double now = tokens_.get(token_gear);
        const double rate = 16384.0 / gear_travel_frames;
        // The last step lands on the end exactly: summed steps of 16384/90
        // come short of it by a rounding error, a frame late.
        const double next = std::fabs(*gear_target_ - now) <= rate * (1.0 + 1e-9) ? *gear_target_
                            : now < *gear_target_                                 ? now + rate
                                                                                  : now - rate;
        tokens_.set(token_gear, next);
        if (next == *gear_target_) {
            gear_target_.reset();
        }
    }
}

} // namespace host

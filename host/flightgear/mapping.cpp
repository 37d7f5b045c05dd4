#include "mapping.h"

#include "radio/bcd.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace flightgear {

namespace {

using host::token_adf_main;
using host::token_brake;
using host::token_com;
using host::token_fuel_flow_pph;
using host::token_gear;
using host::token_nav1;
using host::token_nav2;

// The gear handle as FlightGear's c172p holds it: the link reads it to
// invert it. The amphibian's is the command; /controls/gear/gear-down
// follows it (while the floats are whole) and is set back when written.
constexpr const char* c172p_gear_handle = "/controls/gear/gear-down-command";

// The c172p amphibian (its 180 hp engine is the flight model's second, its
// gear retractable). The flaps: the
// c172p's full flap is 30 degrees and the flap dial reads 0-40 degrees (40 at
// 16384); the row keeps degrees (full flap 12288, the needle at the dial's
// 30), so that the dial agrees with the cockpit rather than showing DN for
// a flap the aircraft has not got. The gear: the flight model's gear
// position, which reaches down last of the legs, stands for the handle's
// travel, so that the lever shows down only once every leg is.
constexpr StreamRow c172p_stream[] = {
    {.token = token_adf_main,
     .property = "/instrumentation/adf[0]/frequencies/selected-khz",
     .conversion = Conversion::adf,
     .factor = 1,
     .written = true},
    {.token = token_com,
     .property = "/instrumentation/comm[0]/frequencies/selected-mhz",
     .conversion = Conversion::radio,
     .factor = 1,
     .written = true},
    {.token = token_nav1,
     .property = "/instrumentation/nav[0]/frequencies/selected-mhz",
     .conversion = Conversion::radio,
     .factor = 1,
     .written = true},
    {.token = token_nav2,
     .property = "/instrumentation/nav[1]/frequencies/selected-mhz",
     .conversion = Conversion::radio,
     .factor = 1,
     .written = true},
    {.token = 60,
     .property = "/gear/gear[1]/wow",
     .conversion = Conversion::flag,
     .factor = 1,
     .written = false},
    {.token = 61,
     .property = "/instrumentation/airspeed-indicator/indicated-speed-kt",
     .conversion = Conversion::scale,
     .factor = 1,
     .written = false},
    {.token = token_fuel_flow_pph,
     .property = "/fdm/jsbsim/propulsion/engine[1]/fuel-flow-rate-pps",
     .conversion = Conversion::scale,
     .factor = 3600,
     .written = false},
    {.token = token_brake,
     .property = "/controls/gear/brake-left",
     .conversion = Conversion::larger,
     .factor = 16384,
     .written = false},
    {.token = token_brake,
     .property = "/controls/gear/brake-right",
     .conversion = Conversion::larger,
     .factor = 16384,
     .written = false},
    {.token = 323,
     .property = "/controls/gear/brake-parking",
     .conversion = Conversion::scale,
     .factor = 32768,
     .written = false},
    {.token = 329,
     .property = "/surface-positions/flap-pos-norm",
     .conversion = Conversion::scale,
     .factor = 16384.0 * 30 / 40,
     .written = false},
    {.token = token_gear,
     .property = "/fdm/jsbsim/gear/gear-pos-norm",
     .conversion = Conversion::scale,
     .factor = 16384,
     .written = false},
    {.token = 341,
     .property = "/environment/temperature-degc",
     .conversion = Conversion::scale,
     .factor = 1,
     .written = false},
    {.token = 354,
     .property = "/instrumentation/marker-beacon/outer",
     .conversion = Conversion::marker,
     .factor = 1,
     .written = false},
    {.token = 354,
     .property = "/instrumentation/marker-beacon/middle",
     .conversion = Conversion::marker,
     .factor = 2,
     .written = false},
    {.token = 354,
     .property = "/instrumentation/marker-beacon/inner",
     .conversion = Conversion::marker,
     .factor = 3,
     .written = false},
    {.token = 0,
     .property = c172p_gear_handle,
     .conversion = Conversion::none,
     .factor = 1,
     .written = false},
};

// The c172p's events: the gear lever inverts the handle; the radios' sets
// and steps go through the host's model (its band and step rules), then the
// frequency it gives is written. The knob pulls and the brake failure have
// no counterpart: the host's model answers them.
constexpr EventRow c172p_events[] = {
    {.first_event = host::event_gear_toggle,
     .last_event = host::event_gear_toggle,
     .action = EventAction::toggle,
     .property = c172p_gear_handle,
     .token = 0},
    {.first_event = host::event_com_whole_dec,
     .last_event = host::event_com_whole_dec + 3,
     .action = EventAction::model_then_write,
     .property = nullptr,
     .token = token_com},
    {.first_event = host::event_nav1_whole_dec,
     .last_event = host::event_nav1_whole_dec + 3,
     .action = EventAction::model_then_write,
     .property = nullptr,
     .token = token_nav1},
    {.first_event = host::event_nav2_whole_dec,
     .last_event = host::event_nav2_whole_dec + 3,
     .action = EventAction::model_then_write,
     .property = nullptr,
     .token = token_nav2},
    {.first_event = host::event_adf_100_inc,
     .last_event = host::event_adf_100_inc + 2,
     .action = EventAction::model_then_write,
     .property = nullptr,
     .token = token_adf_main},
    {.first_event = host::event_adf_100_dec,
     .last_event = host::event_adf_100_dec + 2,
     .action = EventAction::model_then_write,
     .property = nullptr,
     .token = token_adf_main},
    {.first_event = host::event_com_set,
     .last_event = host::event_com_set,
     .action = EventAction::model_then_write,
     .property = nullptr,
     .token = token_com},
    {.first_event = host::event_nav1_set,
     .last_event = host::event_nav1_set,
     .action = EventAction::model_then_write,
     .property = nullptr,
     .token = token_nav1},
    {.first_event = host::event_nav2_set,
     .last_event = host::event_nav2_set,
     .action = EventAction::model_then_write,
     .property = nullptr,
     .token = token_nav2},
    {.first_event = host::event_adf_set,
     .last_event = host::event_adf_set,
     .action = EventAction::model_then_write,
     .property = nullptr,
     .token = token_adf_main},
    {.first_event = host::event_adf_set_low,
     .last_event = host::event_adf_set_high,
     .action = EventAction::model_then_write,
     .property = nullptr,
     .token = token_adf_main},
};

constexpr Aircraft aircraft_tables[] = {
    {.name = "c172p-amphibious", .stream = c172p_stream, .events = c172p_events},
};

} // namespace

std::span<const Aircraft> aircraft() {
    return aircraft_tables;
}

const Aircraft* find_aircraft(std::string_view name) {
    const auto it = std::ranges::find(aircraft_tables, name, &Aircraft::name);
    return it != std::end(aircraft_tables) ? it : nullptr;
}

const StreamRow* written_row(const Aircraft& a, uint32_t token) {
    const auto it = std::ranges::find_if(
        a.stream, [&](const StreamRow& r) { return r.token == token && r.written; });
    return it != a.stream.end() ? &*it : nullptr;
}

const EventRow* event_row(const Aircraft& a, uint32_t event_id) {
    const auto it = std::ranges::find_if(a.events, [&](const EventRow& r) {
        return event_id >= r.first_event && event_id <= r.last_event;
    });
    return it != a.events.end() ? &*it : nullptr;
}

// Every value as a double with six decimals, whatever the property's type
// (a bool gives 1.000000): one rule for the parser.
std::string protocol_xml(const Aircraft& a) {
    std::string xml = "<?xml version=\"1.0\"?>\n"
                      "<!-- gaugehost's stream for the aircraft " +
                      std::string(a.name) +
                      ": one line a frame, the values comma-separated -->\n"
                      "<PropertyList>\n <generic>\n  <output>\n"
                      "   <line_separator>newline</line_separator>\n"
                      "   <var_separator>,</var_separator>\n";
    int n = 0;
    for (const StreamRow& r : a.stream) {
        xml += "   <chunk><name>v" + std::to_string(n++) +
               "</name><type>double</type><format>%.6f</format><node>" + r.property +
               "</node></chunk>\n";
    }
    return xml + "  </output>\n </generic>\n</PropertyList>\n";
}

uint32_t radio_word(double mhz) {
    if (!std::isfinite(mhz) || mhz < 100.0 || mhz >= 199.9975) {
        return 0;
    }
    const auto khz = static_cast<int32_t>(std::lround((mhz - 100.0) * 200.0)) * 5;
    radio::FrequencyBcd word = 0;
    radio::int_to_bcd(khz / 10, &word);
    return word & 0xFFFF;
}

double radio_mhz(uint32_t word) {
    int32_t tens_khz = 0;
    radio::bcd_to_int(word & 0xFFFF, &tens_khz);
    const uint32_t last = word & 0xF;
    const int32_t khz = tens_khz * 10 + (last == 2 || last == 7 ? 5 : 0);
    return 100.0 + khz / 1000.0;
}

AdfWords adf_words(double khz) {
    if (!std::isfinite(khz) || khz < 0.0 || khz >= 1999.95) {
        return {.main = 0, .ext = 0};
    }
    const auto tenths = static_cast<int32_t>(std::lround(khz * 10.0));
    const int32_t whole = tenths / 10;
    radio::FrequencyBcd main = 0;
    radio::int_to_bcd(whole % 1000, &main);
    return {.main = main & 0xFFF,
            .ext = static_cast<uint32_t>(tenths % 10) | (whole >= 1000 ? 0x100u : 0u)};
}

double adf_khz(AdfWords words) {
    int32_t khz = 0;
    radio::bcd_to_int(words.main & 0xFFF, &khz);
    return khz + ((words.ext & 0x100) != 0 ? 1000 : 0) + (words.ext & 0xF) / 10.0;
}

} // namespace flightgear

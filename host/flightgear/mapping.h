// What the link to FlightGear reads and writes for an aircraft: one table of
// streamed properties (a row a token, or a property the link keeps for
// itself) and one of host events, with the conversions between FlightGear's
// units and the host variables'. Another aircraft is another pair of tables.
#pragma once

#include "host/core/tokens.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace flightgear {

// How a streamed property's value becomes its token's, and back for the
// properties the link writes.
enum class Conversion : uint8_t {
    scale,  // value x factor
    flag,   // 1 when the value is true (not 0), else 0
    larger, // value x factor; the token takes the largest of its rows
    marker, // lit (not 0): the token is `factor` (the beacon's number), the
            // highest lit, and stays so for marker_hold_lines after it goes dark
    radio,  // MHz to the radio's four-digit BCD word and back
    adf,    // kHz (tenths kept) to the ADF's two words (tokens 16 and 18) and back
    none,   // kept by the link for itself (token 0)
};

// A streamed property: one field of each line of the stream, in row order.
struct StreamRow {
    uint32_t token; // 0 for a property the link keeps for itself
    const char* property;
    Conversion conversion;
    double factor;
    bool written; // the host's value of the token is written back (the radios)
};

// What a host event does in FlightGear.
enum class EventAction : uint8_t {
    toggle,          // inverts `property` (a streamed one); the host's model does nothing
    model_then_write // the host's model applies it, then the token's new value is written
};

// Host events first_event to last_event.
struct EventRow {
    uint32_t first_event;
    uint32_t last_event;
    EventAction action;
    const char* property; // toggle: the property inverted
    uint32_t token;       // model_then_write: the token written through its stream row
};

// An aircraft's tables.
struct Aircraft {
    const char* name; // as --flightgear=aircraft=NAME says it
    std::span<const StreamRow> stream;
    std::span<const EventRow> events;
};

// How long a marker lamp stays lit after FlightGear's blinking beacon goes
// dark: 0.6 s of the stream at its 30 lines a second, longer than the
// lamp's dark phase (0.2 s), so that the lamp shows steady. Counted in lines
// rather than seconds, so that a pause of FlightGear's (half a second is
// seen) does not darken it.
constexpr int marker_hold_lines = 18;

// The aircraft the link knows, the first the default.
std::span<const Aircraft> aircraft();
const Aircraft* find_aircraft(std::string_view name);

// The row of `token` that is written back, or null.
const StreamRow* written_row(const Aircraft& a, uint32_t token);
// The event's row, or null: the host's model alone answers it.
const EventRow* event_row(const Aircraft& a, uint32_t event_id);

// FlightGear's generic protocol file for the aircraft's stream: text lines,
// the rows' values comma-separated in row order.
std::string protocol_xml(const Aircraft& a);

// Conversions of the radios' words. A radio's word is four BCD digits of
// (frequency - 100 MHz) in 10 kHz, a last digit 2 or 7 standing for a further
// 5 kHz: 118.70 -> 0x1870, 118.325 -> 0x1832, 118.008 (an 8.33 kHz channel)
// -> 0x1801 (the nearest 5 kHz, its kHz digit dropped); outside 100-199.995
// MHz, 0.
uint32_t radio_word(double mhz);
// 0x1870 -> 118.70, 0x1832 -> 118.325.
double radio_mhz(uint32_t word);
// The ADF's words: the main word's three BCD digits are kHz modulo 1000, the
// extension's low digit the tenths and 0x100 the thousand: 890 -> 0x890 and 0,
// 1250.5 -> 0x250 and 0x105; below 0 or from 2000 kHz, 0 and 0.
struct AdfWords {
    uint32_t main;
    uint32_t ext;
};
AdfWords adf_words(double khz);
double adf_khz(AdfWords words);

} // namespace flightgear

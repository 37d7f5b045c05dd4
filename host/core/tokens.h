// Host variables (tokens) and the small aircraft model that answers the
// events the modules send.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>

namespace host {

// Ids of the tokens the host's own code reads or writes (the frame's tick,
// the aircraft model); every token the host knows is a row of
// host_variables() below, by one of these names or by its number.
enum Token : uint32_t {
    token_tick = 1,
    token_adf_main = 16,
    token_adf_extended = 17,
    token_adf_ext = 18,
    token_com = 23,
    token_nav1 = 24,
    token_nav2 = 27,
    token_fuel_flow_pph = 138,
    token_brake = 322,
    token_gear = 331,
};

// How a module reads a token's value (HostVariable's first bytes).
enum class TokenKind : uint8_t {
    bcd,     // a 32-bit word of BCD digits: 0x1870 is 118.70 MHz
    integer, // a 32-bit integer word
    number,  // a 64-bit float
};

// The slider the live page offers for a token: min to max in steps.
struct TokenRange {
    double min, max, step;
};

// A host variable the host knows: one row of host_variables().
struct TokenInfo {
    uint32_t id;
    const char* name; // for people
    const char* unit; // the value's unit, "" for none (counts, codes, BCD words)
    TokenKind kind;
    std::optional<TokenRange> range; // the page's slider; none: typed in
    bool counter;                    // the host advances it: shown, not offered to set
    double start;                    // its value when a host starts
    const char* start_meaning;       // what that value means in the aircraft
};

// The host variables, one row a token, in id order: the one list that the
// token store's start values, integer tokens, names, the live page's controls
// and the README's table come from. A token not listed is a float that
// starts at 0. Adding a token is one row.
std::span<const TokenInfo> host_variables();

// The row of a token; null for tokens the host does not list.
const TokenInfo* token_info(uint32_t token);

// A token's name with its unit, as the live page labels it: "airspeed (kt)",
// "ADF frequency"; "token 500" for one the host does not list.
std::string token_label(uint32_t token);

// True for tokens whose value a module reads as a 32-bit integer in the first
// four bytes of a variable (the BCD frequencies); all others are floats.
bool is_integer_token(uint32_t token);

// The host variables. Integer tokens hold their 32-bit pattern as a number
// (0 to 0xFFFFFFFF); unknown tokens read as 0.
class TokenStore {
  public:
    // A store holding every token's start value (the parked aircraft); a
    // default-made store holds nothing (every token reads 0).
    static TokenStore parked();

    double get(uint32_t token) const;
    void set(uint32_t token, double value);
    // The low 32 bits of an integer token's value.
    uint32_t word(uint32_t token) const;
    void set_word(uint32_t token, uint32_t word) { set(token, word); }
    // Every token set so far, with its value.
    const std::map<uint32_t, double>& values() const { return values_; }

  private:
    std::map<uint32_t, double> values_;
};

// Gear travel: frames for the gear to move between up and down.
constexpr int gear_travel_frames = 90; // five simulated seconds

// Host events the aircraft model answers.
enum HostEvent : uint32_t {
    event_gear_toggle = 0x10022,
    event_adf_100_inc = 0x10070,    // 0x10071 tens, 0x10072 units
    event_adf_100_dec = 0x10082,    // 0x10083 tens, 0x10084 units
    event_adf_set = 0x100B2,        // the main word as given
    event_adf_set_low = 0x1024A,    // hundreds..tenths as BCD, below 1000 kHz
    event_adf_set_high = 0x1024B,   // the same, 1000 kHz and above
    event_adf_knob_pull = 0x10136,  // recorded only
    event_com_whole_dec = 0x10064,  // 0x10065 up; 0x10066, 0x10067 fraction down, up
    event_nav1_whole_dec = 0x10068, // 0x10069 up; 0x1006A, 0x1006B fraction down, up
    event_nav2_whole_dec = 0x1006C, // 0x1006D up; 0x1006E, 0x1006F fraction down, up
    event_com_set = 0x100AB,        // four BCD digits, (frequency - 100 MHz) / 10 kHz
    event_nav1_set = 0x100AC,
    event_nav2_set = 0x100AD,
    event_nav1_knob_pull = 0x10132, // recorded only
    event_nav2_knob_pull = 0x10133, // recorded only
    event_brake_failure = 0x100A4,  // the brakes give way: token 322 to 0
};

// A radio digit the pilot can select (its string highlights it) and the
// events that step it. The one list for the host core and the live page.
struct DigitSelection {
    int32_t id;
    const char* name;
    uint32_t up;
    uint32_t down;
};
std::span<const DigitSelection> digit_selections();

// The host event that steps the radio digit a selection id names, up
// (direction > 0) or down; none for ids without one.
std::optional<uint32_t> digit_step_event(int32_t selection_id, int direction);

// The failure keys the host knows, with their names.
struct FailureKey {
    uint32_t key;
    const char* name;
};
extern const FailureKey failure_keys[6];

// The aircraft model: applies events to the tokens and moves what travels.
class AircraftModel {
  public:
    explicit AircraftModel(TokenStore& tokens) : tokens_(tokens) {}
    // Applies one host event; false when the model does not know it (it is
    // still traced).
    bool apply(uint32_t event_id, uint32_t argument);
    // Advances what moves by one frame.
    void step();

  private:
    void step_adf_digit(int32_t step_khz);
    bool apply_com_nav(uint32_t event_id, uint32_t argument);

    TokenStore& tokens_;
    std::optional<double> gear_target_; // where the gear is travelling to
};

// A source of the aircraft's state in place of (part of) the host's model: a
// link to a real simulator. Called with the host's turn, on the thread that
// has it.
class AircraftLink {
  public:
    virtual ~AircraftLink() = default;
    // At the start of each frame, before the model moves: sets the tokens
    // the link drives.
    virtual void frame(TokenStore& tokens) = 0;
    // Each host event, once traced. `apply_model` applies it to the host's
    // model; the link calls it for events it leaves to the model, or whose
    // result it takes from the model (a frequency computed by the band and
    // step rules), and not for those it acts on alone.
    virtual void event(uint32_t event_id, uint32_t argument, TokenStore& tokens,
                       const std::function<void()>& apply_model) = 0;
};

} // namespace host

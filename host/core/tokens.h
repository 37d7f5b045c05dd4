// Host variables (tokens) and the small aircraft model that answers the
// events the modules send.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>

namespace host {

// Tokens the host defines by number.
enum Token : uint32_t {
    token_tick = 1,          // 18 Hz tick counter
    token_adf_main = 16,     // BCD
    token_adf_extended = 17, // non-zero: the ADF tunes in 0.1 kHz steps
    token_adf_ext = 18,      // BCD
    token_com = 23,          // BCD
    token_nav1 = 24,         // BCD
    token_nav2 = 27,         // BCD
    token_on_ground = 60,
    token_airspeed_kt = 61,
    token_fuel_flow_pph = 138,
    token_brake = 322,         // 0..16384
    token_parking_brake = 323, // 0..32768
    token_flaps = 329,         // 0 up, 16384 full
    token_gear = 331,          // 0 up, 16384 down
    token_oat_c = 341,
    token_marker = 354, // 0 none, 1 outer, 2 middle, 3 inner
};

// True for tokens whose value a module reads as a 32-bit integer in the first
// four bytes of a variable (the BCD frequencies); all others are floats.
bool is_integer_token(uint32_t token);

// The host variables. Integer tokens hold their 32-bit pattern as a number
// (0 to 0xFFFFFFFF); unknown tokens read as 0.
class TokenStore {
  public:
    // A store holding the aircraft of starting_state(); a default-made store
    // holds nothing (every token reads 0).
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

// A token's value when the host starts, and what the value means there.
struct StartingValue {
    uint32_t token;
    double value;
    const char* meaning;
};

// The aircraft every host starts with, written once: parked on the ground
// with the engine idling, on a standard day, its radios on ordinary stations.
// A scenario's `set` lines change it from there.
std::span<const StartingValue> starting_state();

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

// A token's name for people; null for tokens the host has no name for.
const char* token_name(uint32_t token);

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

} // namespace host

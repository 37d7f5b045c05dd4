// The aircraft's state as FlightGear's stream gives it: the newest line's
// values, what the link wrote and waits to see in it, and the tokens they
// make. No sockets here: the link feeds it lines and the time.
#pragma once

#include "mapping.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace flightgear {

using Clock = std::chrono::steady_clock;

// How long a written value stands for its property while the stream does not
// show it yet (a write shows there about 100 ms later at 30 frames a
// second); after that the stream's value wins (FlightGear refused it).
constexpr Clock::duration write_wait = std::chrono::seconds(1);

class StreamState {
  public:
    explicit StreamState(const Aircraft& aircraft);

    // Takes one line of the stream (its values comma-separated in row
    // order). False, and nothing taken, when it does not hold one number a
    // row.
    bool take_line(std::string_view line);
    bool has_line() const { return !values_.empty(); }

    // The row's value: what the link wrote and waits for, else the stream's.
    double value(size_t row, Clock::time_point now) const;
    // The link wrote `value` to the row's property.
    void wrote(size_t row, double value, Clock::time_point now);

    // Sets every row's token from the values (nothing before the first line).
    void apply(host::TokenStore& tokens, Clock::time_point now) const;

    // The row of a property, or none.
    std::optional<size_t> row_of(std::string_view property) const;
    const Aircraft& aircraft() const { return aircraft_; }

  private:
    struct Awaited {
        double value;
        Clock::time_point since;
    };
    const Aircraft& aircraft_;
    std::vector<double> values_;                  // the newest line's
    std::vector<std::optional<Awaited>> awaited_; // a row's
    std::vector<int> dark_lines_;                 // marker rows: lines since last seen lit
};

// The property socket's line that sets `property` to `value`: "set
// /controls/gear/gear-down 1\r\n", numbers with up to ten digits.
std::string set_command(std::string_view property, double value);

} // namespace flightgear

// The host's readers of numbers written as text: the one integer reader of
// the scenario language (and of the live panel's request parameters), and
// its numbers.
#pragma once

#include <charconv>
#include <cstdint>
#include <string_view>

namespace host {

// An integer in decimal or 0x-hex, with an optional leading '-', filling the
// whole text and within 64 bits: "36" is 36, "-3" is -3, "0x24" and "0X24"
// are 36. Nothing else is an integer: "36abc", "0x", "", " 36", "+36", "1.0"
// and "0x8000000000000000" are refused (false, `value` untouched).
inline bool read_integer(std::string_view text, int64_t& value) {
    const bool negative = text.starts_with('-');
    const std::string_view digits = negative ? text.substr(1) : text;
    const bool hex =
        digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    const char* begin = digits.data() + (hex ? 2 : 0);
    const char* end = digits.data() + digits.size();
    uint64_t magnitude = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, magnitude, hex ? 16 : 10);
    if (ec != std::errc() || ptr != end || begin == end || magnitude > uint64_t{INT64_MAX}) {
        return false;
    }
    value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

// The same, and within [min, max].
inline bool read_integer(std::string_view text, int64_t min, int64_t max, int64_t& value) {
    int64_t read = 0;
    if (!read_integer(text, read) || read < min || read > max) {
        return false;
    }
    value = read;
    return true;
}

// A number as a scenario writes a value: an integer as above (0x-hex too),
// else a float in from_chars' form ("45.0", "-1e3"), the whole text.
inline bool read_number(std::string_view text, double& value) {
    int64_t integer = 0;
    if (read_integer(text, integer)) {
        value = static_cast<double>(integer);
        return true;
    }
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && !text.empty();
}

} // namespace host

// Names compared without ASCII letter case, as Windows compares file, key,
// section and face names: the one such compare for the registry stand-in, the
// host and its tools. Letters outside ASCII are compared as they are (bytes of
// UTF-8 or a code page are never folded). Header-only, so that every build and
// layer can use it without linking anything.
#pragma once

#include <algorithm>
#include <string_view>

namespace platform {

// ASCII lower case; other characters as they are: 'A' -> 'a', 0xC4 -> 0xC4.
constexpr char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// "Window Titles" and "window titles" are the same name; "Fenêtre" and
// "FENÊTRE" are not (the ê is not ASCII).
constexpr bool equal_nocase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_lower(x) == ascii_lower(y);
           });
}

// "Gauge00" starts with "gauge"; "Gaug" does not.
constexpr bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equal_nocase(text.substr(0, prefix.size()), prefix);
}

} // namespace platform

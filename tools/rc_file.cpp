#include "tools/rc_file.h"

#include <cctype>
#include <fstream>
#include <string_view>

namespace rc {

namespace {

// The spaces at `at`, skipped; false when there were none.
bool skip_spaces(std::string_view line, size_t& at) {
    const size_t start = at;
    while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at]))) {
        ++at;
    }
    return at > start;
}

// The digits at `at` (hex digits with `hex`), skipped; false when none.
bool skip_digits(std::string_view line, size_t& at, bool hex) {
    const size_t start = at;
    while (at < line.size()) {
        const auto c = static_cast<unsigned char>(line[at]);
        if (!(hex ? std::isxdigit(c) : std::isdigit(c))) {
            break;
        }
        ++at;
    }
    return at > start;
}

// A line's `ID BITMAP "file"` statement, after leading spaces: the ID is
// 0x-hex or decimal (a leading 0 makes it octal, as strtol reads it), the
// file at least one character; the rest of the line is not read.
//   `0x2003 BITMAP "art/lever_down.bmp"`  -> 0x2003, art/lever_down.bmp
//   `  12 BITMAP "a.bmp" // lamp`         -> 12, a.bmp
//   `// 0x1000 BITMAP "old.bmp"`, `0x1000 ICON "a.ico"`, `0x10g BITMAP "a"` -> none
std::optional<RcBitmap> bitmap_statement(std::string_view line) {
    size_t at = 0;
    skip_spaces(line, at);
    const size_t id_start = at;
    const bool hex = line.substr(at, 2) == "0x" || line.substr(at, 2) == "0X";
    if (hex) {
        at += 2;
    }
    if (!skip_digits(line, at, hex)) {
        return std::nullopt;
    }
    const std::string id(line.substr(id_start, at - id_start));
    constexpr std::string_view keyword = "BITMAP";
    if (!skip_spaces(line, at) || line.substr(at, keyword.size()) != keyword) {
        return std::nullopt;
    }
    at += keyword.size();
    if (!skip_spaces(line, at) || line.substr(at, 1) != "\"") {
        return std::nullopt;
    }
    const size_t file_start = at + 1;
    const size_t file_end = line.find('"', file_start);
    if (file_end == std::string_view::npos || file_end == file_start) {
        return std::nullopt;
    }
    return RcBitmap{std::stol(id, nullptr, 0),
                    std::string(line.substr(file_start, file_end - file_start))};
}

} // namespace

std::optional<std::vector<RcBitmap>> read_rc_bitmaps(const std::string& rc_path) {
    std::ifstream in(rc_path);
    if (!in) {
        return std::nullopt;
    }
    std::vector<RcBitmap> entries;
    const std::string dir = rc_path.substr(0, rc_path.find_last_of('/') + 1);
    std::string line;
    while (std::getline(in, line)) {
        if (std::optional<RcBitmap> entry = bitmap_statement(line)) {
            entry->path = dir + entry->path;
            entries.push_back(*entry);
        }
    }
    return entries;
}

} // namespace rc

#include "ascii.h"
#include "hive.h"
#include "host_hooks.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Heads both the plain and the UTF-16 form; the REGEDIT4 form starts with old_header instead.
constexpr std::string_view file_header = "Windows Registry Editor Version 5.00";
constexpr std::string_view old_header = "REGEDIT4";
constexpr std::string_view root_prefix = "HKEY_CURRENT_USER\\";
constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";
constexpr std::string_view utf16_bom = "\xFF\xFE";
constexpr uint32_t reg_sz = 1;
constexpr uint32_t reg_binary = 3;
constexpr uint32_t reg_dword = 4;
// Longest line, the continuation backslash included, before a hex list wraps.
constexpr size_t line_limit = 80;

// True when `text` holds a character below 0x20 (a line break, a tab, ...).
bool has_control_character(std::string_view text) {
    for (char c : text) {
        // Where char is signed, the bytes of UTF-8 text from 0x80 up are negative; without the
        // cast they would count as control characters.
        if (static_cast<unsigned char>(c) < 0x20) {
            return true;
        }
    }
    return false;
}

// Without the blanks, tabs and carriage return around it.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// Appends code point `c` to `out` in UTF-8.
void put_utf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+20AC, for example: 0x20AC >> 12 is 2, giving E2; the middle six bits are 2, giving 82;
        // the low six are 0x2C, giving AC.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// UTF-16LE bytes (after the byte-order mark) as UTF-8 text; false with
// "line N: ..." for an odd byte count or a lone surrogate.
bool utf16_to_utf8(std::string_view bytes, std::string& text, std::string& error) {
    size_t line = 1;
    const auto unit = [&](size_t i) {
        return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i]) |
                                     (static_cast<unsigned char>(bytes[i + 1]) << 8));
    };
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        uint32_t c = unit(i);
        // A high surrogate counts only with a low one right behind it. D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600, and the extra step of two bytes skips the second half.
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 &&
            unit(i + 2) <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
            i += 2;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            error = "line " + std::to_string(line) + ": not UTF-16 text (a lone surrogate)";
            return false;
        }
        // Counted after the unit has passed, so an error names the line that the bad unit stands
        // on.
        line += c == '\n';
        put_utf8(text, c);
    }
    // The loop stops before a last single byte, so an odd count shows up here, after all the whole
    // units are converted.
    if (bytes.size() % 2 != 0) {
        error = "line " + std::to_string(line) + ": not UTF-16 text (an odd number of bytes)";
        return false;
    }
    return true;
}

// UTF-8 text as UTF-16LE bytes; a byte that starts no valid sequence stands
// for the code point of its value, so every text has a form.
std::string utf8_to_utf16(std::string_view text) {
    std::string out;
    const auto put = [&](uint32_t unit) {
        out += static_cast<char>(unit & 0xFF);
        out += static_cast<char>(unit >> 8);
    };
    for (size_t i = 0; i < text.size();) {
        const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
        const uint32_t lead = byte(i);
        // The sequence length by the lead byte's top bits. 0 marks a byte that can't lead: a
        // continuation byte (80 to BF) or F8 and above.
        const size_t length = lead < 0x80           ? 1
                              : (lead >> 5) == 0x6  ? 2
                              : (lead >> 4) == 0xE  ? 3
                              : (lead >> 3) == 0x1E ? 4
                                                    : 0;
        uint32_t c = lead;
        bool valid = length > 0 && i + length <= text.size();
        if (valid && length > 1) {
            // Keeps the lead byte's payload bits: for E2, length 3, the mask is 0x7F >> 3 = 0x0F
            // and leaves 2. Each further byte then adds six bits.
            c = lead & (0x7F >> length);
            for (size_t k = 1; k < length && valid; ++k) {
                valid = (byte(i + k) & 0xC0) == 0x80;
                c = (c << 6) | (byte(i + k) & 0x3F);
            }
            // The least code point that needs each length, indexed by length. It refuses overlong
            // forms: C0 80 decodes to 0, below 0x80, so it isn't taken as a character. Surrogates
            // and values past 0x10FFFF are refused too.
            constexpr uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
            valid = valid && c >= smallest[length] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
        }
        if (!valid) {
            c = lead;
        }
        // After a bad sequence just its first byte is used up, so decoding picks up again at the
        // very next byte. C0 80 thus becomes the two units 00C0 and 0080.
        i += valid ? length : 1;
        if (c >= 0x10000) {
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            put(c);
        }
    }
    return out;
}

// A value name as the file writes it: "@" for the default value, else quoted
// with '\' and '"' escaped. "A\"B" for A"B, "C:\\x" for C:\x.
std::string quote_name(const std::string& name) {
    if (name.empty()) {
        return "@";
    }
    std::string quoted = "\"";
    for (char c : name) {
        // These are the two escapes parse_quoted accepts, so a name written here reads back the
        // same.
        if (c == '\\' || c == '"') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

// One value line; a long hex list continues on lines of its own after ",\",
// as exports wrap it:
//   "TOVRINRAD201"=hex:00,02,00,00,01,00,00,00
//   "Text"=hex(1):41,00
std::string format_value(const std::string& name, const RegistryValue& value) {
    static constexpr char digits[] = "0123456789abcdef";
    // A value read from a file goes back in its own spelling and wrapping. RegSetValueExA stores
    // an empty source, which is what makes a changed value take the hex form below.
    if (!value.source.empty()) {
        return value.source + "\r\n";
    }
    std::string line = quote_name(name) + "=hex";
    if (value.type != reg_binary) {
        char type[16];
        std::snprintf(type, sizeof type, "(%x)", static_cast<unsigned>(value.type));
        line += type;
    }
    line += ':';
    std::string text;
    for (size_t i = 0; i < value.data.size(); ++i) {
        const bool last = i + 1 == value.data.size();
        // A byte takes two digits and, unless it is the last, a comma; the 1 added below leaves
        // room for the backslash. A continuation line starts with two blanks and so takes 25 bytes
        // before it wraps: 2 + 25 * 3 = 77 characters, 78 with the backslash. A long name can make
        // the first line break straight after "hex:", which the parser joins again.
        const size_t piece = last ? 2 : 3;
        if (line.size() + piece + 1 > line_limit) {
            text += line + "\\\r\n";
            line = "  ";
        }
        line += digits[value.data[i] >> 4];
        line += digits[value.data[i] & 0xF];
        if (!last) {
            line += ',';
        }
    }
    return text + line + "\r\n";
}

// Reads a quoted string at the start of `text` ('\' escapes '\' and '"'),
// leaving `text` after the closing quote.
bool parse_quoted(std::string_view& text, std::string& out) {
    // On failure `text` stays where it was, though `out` may hold part of the string.
    if (text.empty() || text.front() != '"') {
        return false;
    }
    out.clear();
    for (size_t i = 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            text.remove_prefix(i + 1);
            return true;
        }
        if (c == '\\') {
            // Any other escape, or a backslash at the very end, fails the whole string: "C:\x" is
            // refused, "C:\\x" gives C:\x.
            if (++i == text.size() || (text[i] != '\\' && text[i] != '"')) {
                return false;
            }
            c = text[i];
        }
        out += c;
    }
    return false;
}

// A whole field of hexadecimal digits (either case), nothing else.
bool parse_hex(std::string_view text, uint32_t& out) {
    // from_chars takes no sign, no blanks and no "0x", and it reports a value too large for 32
    // bits. Comparing the end pointer refuses trailing characters, as in "1g".
    const auto result = std::from_chars(text.data(), text.data() + text.size(), out, 16);
    return !text.empty() && result.ec == std::errc{} && result.ptr == text.data() + text.size();
}

// "00,02,ff" into bytes; an empty list is no bytes.
bool parse_hex_list(std::string_view text, std::vector<uint8_t>& out) {
    text = trim(text);
    while (!text.empty()) {
        const size_t comma = text.find(',');
        const std::string_view item = trim(text.substr(0, comma));
        uint32_t byte = 0;
        // One digit is enough for a byte, so "0,2" is read as 00,02. An empty item, as in
        // "00,,01", fails in parse_hex.
        if (item.size() > 2 || !parse_hex(item, byte)) {
            return false;
        }
        out.push_back(static_cast<uint8_t>(byte));
        if (comma == std::string_view::npos) {
            break;
        }
        text.remove_prefix(comma + 1);
        // A comma must be followed by another byte. Without this test "00," would pass, because
        // the loop ends when nothing is left.
        if (trim(text).empty()) {
            return false;
        }
    }
    return true;
}

// The data after '=': hex:, hex(N):, dword:XXXXXXXX or "string".
bool parse_data(std::string_view text, RegistryValue& value) {
    text = trim(text);
    if (text.starts_with("hex:")) {
        value.type = reg_binary;
        return parse_hex_list(text.substr(4), value.data);
    }
    if (text.starts_with("hex(")) {
        // "hex(" takes four characters and the type at most eight digits, so the closing ")"
        // stands at index 12 at the latest.
        const size_t close = text.find("):");
        return close != std::string_view::npos && close <= 12 &&
               parse_hex(text.substr(4, close - 4), value.type) &&
               parse_hex_list(text.substr(close + 2), value.data);
    }
    if (text.starts_with("dword:")) {
        uint32_t word = 0;
        // Exactly eight digits: 6 for "dword:" plus 8 makes 14.
        if (text.size() != 14 || !parse_hex(text.substr(6), word)) {
            return false;
        }
        value.type = reg_dword;
        // Stored low byte first, as Windows lays out a DWORD: dword:00000201 becomes 01 02 00 00.
        value.data = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                      static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)};
        return true;
    }
    std::string string;
    if (!parse_quoted(text, string) || !trim(text).empty()) {
        return false;
    }
    value.type = reg_sz;
    value.data.assign(string.begin(), string.end());
    // The terminating zero is part of the stored data, so a query counts it: "A" has a size of 2.
    value.data.push_back(0);
    return true;
}

// One value line, `"name"=data` or `@=data`, into the key's values, with
// the lines it was read from.
bool parse_value_line(std::string_view line, std::string source, KeyValues& values,
                      std::string& error) {
    std::string name;
    // The caller passes no empty line, so front() is valid. For "@" the name stays empty, which is
    // how the default value is kept.
    if (line.front() == '@') {
        line.remove_prefix(1);
    } else if (!parse_quoted(line, name) || !valid_value_name(name)) {
        error = "bad value name";
        return false;
    }
    line = trim(line);
    if (line.empty() || line.front() != '=') {
        error = "expected '=' after the value name";
        return false;
    }
    RegistryValue value{.type = reg_binary, .data = {}, .source = std::move(source)};
    if (!parse_data(line.substr(1), value)) {
        error = "bad value data (expected hex:, hex(N):, dword: or a quoted string)";
        return false;
    }
    // When a name comes twice under one key, the later line wins.
    values.insert_or_assign(name, std::move(value));
    return true;
}

} // namespace

bool NameLess::operator()(std::string_view a, std::string_view b) const {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        const char x = ascii_lower(a[i]);
        const char y = ascii_lower(b[i]);
        if (x != y) {
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        }
    }
    return a.size() < b.size();
}

bool valid_key_path(std::string_view path) {
    constexpr size_t max_levels = 512, max_name = 255;
    if (path.empty() || has_control_character(path)) {
        return false;
    }
    size_t levels = 0;
    for (size_t start = 0;; ++levels) {
        const size_t end = std::min(path.find('\\', start), path.size());
        // An empty name covers a leading, doubled or trailing backslash: for "A\" the last round
        // starts at the end of the path. `levels` counts the names already passed, so 512 levels
        // are accepted and a 513th is refused. The length limit counts bytes, not characters.
        if (end == start || end - start > max_name || levels == max_levels) {
            return false;
        }
        if (end == path.size()) {
            return true;
        }
        start = end + 1;
    }
}

bool valid_value_name(std::string_view name) {
    return !has_control_character(name);
}

// Adds the key together with the parents it lacks: "A\B\C" enters itself, then "A\B", then "A".
// This keeps the rule that a key's parents are in the hive, which the early return relies on. The
// path must have passed valid_key_path; nothing is checked here.
void add_key(Hive& hive, std::string_view path) {
    // From the key up: a key already there has its parents already.
    for (size_t end = path.size(); end != std::string_view::npos && end > 0;
         end = path.rfind('\\', end - 1)) {
        if (!hive.try_emplace(std::string(path.substr(0, end))).second) {
            return;
        }
    }
}

std::string format_reg_file(const Hive& hive, RegFileForm form) {
    std::string text =
        std::string(form == RegFileForm::regedit4 ? old_header : file_header) + "\r\n";
    for (const auto& [path, values] : hive) {
        text += "\r\n[" + std::string(root_prefix) + path + "]\r\n";
        for (const auto& [name, value] : values) {
            text += format_value(name, value);
        }
    }
    text += "\r\n";
    // The text is built in UTF-8 and converted in one go at the end. The other two forms go out as
    // the bytes they are.
    return form == RegFileForm::utf16 ? std::string(utf16_bom) + utf8_to_utf16(text) : text;
}

// Adds to `hive` as it reads, so after a failure the hive may hold the keys before the bad line;
// registry_use_file therefore parses into a hive of its own and installs it on success. `form` is
// set on success alone.
bool parse_reg_file(std::string_view bytes, Hive& hive, std::string& error, RegFileForm* form) {
    RegFileForm found = RegFileForm::plain;
    std::string decoded;
    std::string_view text = bytes;
    if (bytes.starts_with(utf16_bom)) {
        if (!utf16_to_utf8(bytes.substr(utf16_bom.size()), decoded, error)) {
            return false;
        }
        text = decoded;
        found = RegFileForm::utf16;
    } else if (text.starts_with(utf8_bom)) {
        text.remove_prefix(utf8_bom.size());
    }
    bool seen_header = false;
    KeyValues* key = nullptr;
    size_t next_line = 1;
    while (!text.empty()) {
        // One logical line: a line ending in '\' continues on the next.
        const size_t line_number = next_line;
        // `line` is the joined text to parse, with the blanks around each piece and the
        // continuation backslashes removed; `source` keeps the raw lines for writing back.
        std::string line, source;
        bool more = true;
        for (; more && !text.empty(); ++next_line) {
            const size_t end = text.find('\n');
            std::string_view raw = text.substr(0, end);
            if (raw.ends_with('\r')) {
                raw.remove_suffix(1);
            }
            source += (source.empty() ? "" : "\r\n") + std::string(raw);
            std::string_view physical = trim(raw);
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
            // Tested on the trimmed text, so blanks after the backslash don't end the
            // continuation.
            more = physical.ends_with('\\');
            if (more) {
                physical.remove_suffix(1);
            }
            line += physical;
        }
        if (more) {
            // The file ends within a continued line: it continues into an
            // empty line, as it will when written back with a line after it.
            source += "\r\n";
        }
        const auto fail = [&](const std::string& what) {
            // Names the first physical line of a continued one, since line_number is taken before
            // the joining.
            error = "line " + std::to_string(line_number) + ": " + what;
            return false;
        };
        if (line.empty() || line.front() == ';') {
            continue;
        }
        if (!seen_header) {
            // REGEDIT4 is accepted only while the form is still plain. In a UTF-16 file it falls
            // through to the next test and is refused.
            if (line == old_header && found == RegFileForm::plain) {
                found = RegFileForm::regedit4;
            } else if (line != file_header) {
                return fail("expected \"" + std::string(file_header) + "\" or \"" +
                            std::string(old_header) + "\"");
            }
            seen_header = true;
        } else if (line.front() == '[') {
            std::string_view path = line;
            // The prefix must follow the bracket directly, so a line such as
            // [-HKEY_CURRENT_USER\A] is an error too.
            if (!path.ends_with(']') || !starts_with_nocase(path.substr(1), root_prefix)) {
                return fail("expected a key [HKEY_CURRENT_USER\\...]");
            }
            path = path.substr(1 + root_prefix.size());
            path.remove_suffix(1);
            if (!valid_key_path(path)) {
                return fail("bad key path");
            }
            add_key(hive, path);
            // Looked up after add_key, which guarantees that the key is there. A key listed twice
            // gets the values of both sections.
            key = &hive.find(path)->second;
        } else if (line.front() == '"' || line.front() == '@') {
            if (key == nullptr) {
                return fail("value outside a key");
            }
            std::string what;
            if (!parse_value_line(line, std::move(source), *key, what)) {
                return fail(what);
            }
        } else {
            return fail("expected a key, a value or a comment");
        }
    }
    if (!seen_header) {
        error = "line " + std::to_string(next_line) + ": missing header \"" +
                std::string(file_header) + "\"";
        return false;
    }
    if (form != nullptr) {
        *form = found;
    }
    return true;
}

namespace {

// strerror of errno, as a message's end: "file: Permission denied".
std::string reason(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Writes all of `text` to `fd`.
bool write_all(int fd, const std::string& text) {
    // A write may take just part of the text, so the next one goes on from `done`. One interrupted
    // by a signal counts as no progress and is tried again.
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno != EINTR) {
            return false;
        }
        done += n > 0 ? static_cast<size_t>(n) : 0;
    }
    return true;
}

// Makes a new file of a name no one else has in `directory`, ".NAME.PID-N-R.tmp",
// without following anything planted there; gives its descriptor and path.
int make_temporary(const std::filesystem::path& directory, const std::string& name,
                   std::string& temporary) {
    static std::atomic<unsigned> serial = 0;
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = (directory /
                     ("." + name + "." + std::to_string(::getpid()) + "-" +
                      std::to_string(serial++) + "-" + std::to_string(random() % 1000000) + ".tmp"))
                        .string();
        const int fd =
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        // O_EXCL makes open fail when the name exists, whatever it is. That alone is worth another
        // name; any other error, such as a missing permission, would come again and is returned at
        // once.
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

} // namespace

bool resolve_link(const std::string& path, std::string& target, std::string& error) {
    // Opened, not read: the kernel follows the links and applies its own rules
    // to them (protected_symlinks refuses one planted in a shared folder).
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) {
        struct stat link {};
        if (errno == ENOENT && ::lstat(path.c_str(), &link) == 0) {
            error =
                path + ": its link leads to no file (make the file it names, or remove the link)";
            return false;
        }
        if (errno == ENOENT) {
            target = path; // no file yet: made where it is named
            return true;
        }
        error = reason(path + ": cannot follow it");
        return false;
    }
    // The kernel's name for the file the descriptor holds.
    std::string name(PATH_MAX, '\0');
    const std::string own = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(own.c_str(), name.data(), name.size());
    ::close(fd);
    if (n <= 0 || static_cast<size_t>(n) >= name.size() || name[0] != '/') {
        error = path + ": cannot tell the file it names (is /proc mounted?)";
        return false;
    }
    name.resize(static_cast<size_t>(n));
    target = name;
    return true;
}

namespace {

// Gives `fd` the owner and group that `owner` describes, when this process
// runs as root: a save made by root leaves a user's file the user's.
void keep_owner(int fd, const struct stat& owner) {
    if (::geteuid() == 0) {
        [[maybe_unused]] const int ignored = ::fchown(fd, owner.st_uid, owner.st_gid);
    }
}

} // namespace

bool write_file_atomically(const std::string& path, const std::string& text, std::string& error,
                           const std::string& like) {
    const std::filesystem::path file = path;
    const std::filesystem::path directory =
        file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
    std::string temporary;
    const int fd = make_temporary(directory, file.filename().string(), temporary);
    if (fd < 0) {
        error = reason("cannot make a file in " + directory.string());
        return false;
    }
    // The new file keeps the mode (and, for root, the owner) of the old one,
    // or of `like`; a link in their place is no file to take them from.
    const std::string& model = like.empty() ? path : like;
    struct stat old {};
    const bool has_model = ::lstat(model.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    struct stat folder {};
    if (has_model || ::stat(directory.c_str(), &folder) == 0) {
        keep_owner(fd, has_model ? old : folder); // a new file: its folder's
    }
    bool ok = (!has_model || ::fchmod(fd, old.st_mode & 07777) == 0) && write_all(fd, text) &&
              ::fsync(fd) == 0;
    error = ok ? "" : reason("cannot write " + temporary);
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = reason("cannot write " + temporary);
    }
    if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        error = reason("cannot replace " + path);
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself is durable once the directory is synced.
    const int dir_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
    return true;
}

bool resolve_file(const std::string& path, std::string& target, std::string& error) {
    return resolve_link(path, target, error);
}

bool replace_file(const std::string& path, const std::string& text, std::string& error,
                  const std::string* backup) {
    std::string target;
    if (!resolve_link(path, target, error)) {
        return false;
    }
    struct stat status {};
    if (::stat(target.c_str(), &status) == 0 && mode_forbids_writing(target)) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        error =
            path + ": its permissions (mode " + mode + ") forbid writing it, so it was not saved";
        return false;
    }
    // The backup is a new file renamed over the old backup: whatever stands
    // at that name (a link included) is replaced, never written through.
    return (backup == nullptr || write_file_atomically(target + ".bak", *backup, error, target)) &&
           write_file_atomically(target, text, error);
}

// Looks at the mode bits because write_file_atomically wouldn't be stopped by them: a rename needs
// write permission on the folder, not on the file. A file that can't be found forbids nothing.
bool mode_forbids_writing(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return false;
    }
    const uid_t user = ::geteuid();
    // Root passes the usual permission checks, so for root the file counts as read-only when no
    // write bit is set at all.
    if (user == 0) {
        return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    }
    // One class decides, as in the kernel: with mode 0466 the owner may not write, although the
    // group and others may.
    if (status.st_uid == user) {
        return (status.st_mode & S_IWUSR) == 0;
    }
    std::vector<gid_t> groups(static_cast<size_t>(std::max(::getgroups(0, nullptr), 0)));
    groups.resize(static_cast<size_t>(
        std::max(::getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
    // getgroups need not include the effective group, so it is added here.
    groups.push_back(::getegid());
    if (std::find(groups.begin(), groups.end(), status.st_gid) != groups.end()) {
        return (status.st_mode & S_IWGRP) == 0;
    }
    return (status.st_mode & S_IWOTH) == 0;
}

namespace {

// The process id a lock file holds, 0 when it holds none.
long lock_holder(int fd) {
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    return n > 0 ? std::max(std::strtol(text, nullptr, 10), 0L) : 0;
}

// True when process `pid` has ended (no process of that id is left).
bool process_gone(long pid) {
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

} // namespace

int lock_file(const std::string& lock_path, const std::string& locked, std::string& error,
              std::string& note) {
    note.clear();
    // Again when the file locked is no longer the one of that name (another
    // process took over a stale one meanwhile) or was removed here.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Not through a link, and only a plain file of one name: a lock file
        // planted in a folder others can write must not lead the process id
        // written below into another file. One this process may not write
        // (another user's) is still locked through a descriptor for reading,
        // which flock allows, to see whether its holder is there.
        int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        const bool writable = fd >= 0;
        if (fd < 0 && errno == EACCES) {
            fd = ::open(lock_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (fd < 0) {
            error = reason("cannot make the lock file " + lock_path);
            return -1;
        }
        struct stat status {};
        if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1) {
            ::close(fd);
            error = "the lock file " + lock_path + " is not a plain file";
            return -1;
        }
        const long holder = lock_holder(fd);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            error = errno == EWOULDBLOCK ? "in use by " +
                                               (holder > 0 ? "process " + std::to_string(holder)
                                                           : std::string("another process")) +
                                               " (lock file " + lock_path + ")"
                                         : reason("cannot lock " + lock_path);
            ::close(fd);
            return -1;
        }
        struct stat named {};
        if (::lstat(lock_path.c_str(), &named) != 0 || named.st_ino != status.st_ino ||
            named.st_dev != status.st_dev) {
            ::close(fd);
            continue;
        }
        // Locked, so whoever wrote the file is no longer there.
        const std::string ended = process_gone(holder)
                                      ? "process " + std::to_string(holder) + ", which has ended"
                                      : "a process no longer there";
        if (!writable) {
            // Another user's lock file, left behind: replaced by one of our
            // own while its lock is held, when the folder lets us.
            const bool removed = ::unlink(lock_path.c_str()) == 0;
            ::close(fd);
            if (!removed) {
                error = "the lock file " + lock_path + " was left by " + ended +
                        ", and belongs to user " + std::to_string(status.st_uid) +
                        ", so it can't be taken over: remove it";
                return -1;
            }
            note = "the lock file " + lock_path + " of user " + std::to_string(status.st_uid) +
                   " was left by " + ended + ": taken over";
            continue;
        }
        if (holder > 0 && holder != ::getpid() && note.empty()) {
            note = "the lock file " + lock_path + " was left by " + ended + ": taken over";
        }
        struct stat owner {};
        if (::stat(locked.c_str(), &owner) == 0 ||
            ::stat(std::filesystem::path(lock_path).parent_path().c_str(), &owner) == 0) {
            keep_owner(fd, owner);
        }
        const std::string pid = std::to_string(::getpid()) + "\n";
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
            error = reason("cannot write the lock file " + lock_path);
            ::close(fd);
            return -1;
        }
        return fd;
    }
    error = "cannot lock " + lock_path + ": it keeps being replaced";
    return -1;
}

void release_lock(int fd) {
    [[maybe_unused]] const int ignored = ::ftruncate(fd, 0);
    ::close(fd);
}

} // namespace platform

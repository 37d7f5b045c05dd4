// The native stand-in's per-user hive and its `.reg` file form. Internal to
// gauge_platform.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Orders names without regard to ASCII case, as Windows compares key and value
// names; a map keeps the spelling a name was first given.
struct NameLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

// A registry value: its type (REG_BINARY = 3, ...) and its bytes; a value
// read from a file keeps the lines it was written as, so that saving the
// hive writes it back as it was.
struct RegistryValue {
    uint32_t type;
    std::vector<uint8_t> data;
    std::string source = {}; // its lines in the file (CRLF between); empty once set anew
};

// A key's values by name; "" is the key's default value.
using KeyValues = std::map<std::string, RegistryValue, NameLess>;

// Every key below HKEY_CURRENT_USER by path ("SOFTWARE\Tovrin"), parents
// included.
using Hive = std::map<std::string, KeyValues, NameLess>;

// True for a usable key path: one to 512 non-empty names of at most 255
// characters joined by '\', none holding a control character (the file form
// couldn't hold them). The limits are the registry's own; they also bound the
// work a hostile file can ask for (each key brings its parents with it).
bool valid_key_path(std::string_view path);

// True for a usable value name: no control characters.
bool valid_value_name(std::string_view name);

// Adds the key at `path` and every missing parent.
void add_key(Hive& hive, std::string_view path);

// The forms of `.reg` file the hive reads and writes back as it found them:
// our own (the version 5.00 header in 8-bit text), the registry editor's
// export (the 5.00 header in UTF-16LE with a byte-order mark) and its older
// export ("REGEDIT4", 8-bit ANSI text, whose bytes are kept as they are).
enum class RegFileForm { plain, utf16, regedit4 };

// The hive as the bytes of a `.reg` file of that form: its header, then one
// "[HKEY_CURRENT_USER\path]" section a key with its values: each read from a
// file as it was written there, each set since as hex: (REG_BINARY) or
// hex(N): (every other type), long ones wrapped at 80 columns. CRLF line ends.
std::string format_reg_file(const Hive& hive, RegFileForm form = RegFileForm::plain);

// Reads `.reg` file bytes into `hive`, and says which form they are in.
// Besides what format_reg_file writes it takes dword: and "string" values,
// ';' comments, LF line ends and a UTF-8 byte-order mark. On a malformed line
// gives false and "line N: what is wrong".
bool parse_reg_file(std::string_view bytes, Hive& hive, std::string& error,
                    RegFileForm* form = nullptr);

// Replaces the file at `path` with `text` so that a crash at any point leaves
// either the old file or the new one whole: a temporary file beside it,
// written, synced and renamed over it, then the directory synced.
bool write_file_atomically(const std::string& path, const std::string& text);

} // namespace platform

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

// The file a path names once its symbolic links are followed: the path is
// opened (O_PATH), so that the kernel follows the links under its own rules
// (protected_symlinks refuses one another user planted in a shared folder),
// and the file's name is the one the kernel gives the descriptor
// (/proc/self/fd): absolute, every link resolved. A missing file (no link
// there) is the path itself. False with a message for a link that leads to
// no file, a loop, or one the kernel refuses to follow.
bool resolve_link(const std::string& path, std::string& target, std::string& error);

// Replaces the regular file at `path` (no link: see resolve_link) with `text`
// so that a crash at any point leaves either the old file or the new one
// whole: a temporary file of a name of its own beside it (made exclusively,
// so that nothing planted there is followed), written, synced, given the mode
// of the old file (or of `like`, when given) and, when this process runs as
// root, its owner and group (a new file: its folder's), renamed over it, then
// the folder synced. Whatever stands at `path` is replaced, a link included,
// never written through. False with the reason when it fails; the old file
// is then as it was.
bool write_file_atomically(const std::string& path, const std::string& text, std::string& error,
                           const std::string& like = {});

// Whether the mode of an existing file forbids this process to write it:
// the owner's, group's or others' write bit as they apply to its effective
// user and groups; for root, which the kernel lets write anyway, no write
// bit at all.
bool mode_forbids_writing(const std::string& path);

// Takes an exclusive lock (flock) on the file `lock_path`, made when
// missing, and writes this process's id into it. Gives its descriptor, which
// holds the lock until closed, or -1 with a message; when another process
// holds it: "in use by process N (lock file PATH)", N the id it wrote there.
// A lock file left by a process that has ended is taken over, and `note`
// says so; one this process can't open for writing (another user's) is
// replaced when the folder lets it, else refused saying whose it is. Run as
// root, the lock file gets the owner and group of `locked`, the file it locks
// (or its folder's).
int lock_file(const std::string& lock_path, const std::string& locked, std::string& error,
              std::string& note);

// Lets go of a lock lock_file gave, emptying its file first, so that only a
// process that ended without letting go (killed, crashed) leaves its id
// there for the next one's note.
void release_lock(int fd);

} // namespace platform

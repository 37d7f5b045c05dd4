/*
 * Turns the text of a panel file into windows, gauge entries and, for each entry, the module file
 * it stands for or the reason it has none. resolve_panel reads the bytes and hands them to
 * resolve_panel_text, which has read_panel_text build the Panel from the lines scan_panel
 * delivers, then loads window backgrounds and looks up modules with find_module_files. Faults come
 * in three weights: an unreadable file, a header without its ']' or a bad size_mm ends the read
 * with `error`; a bad gauge line stays in the result with its `problem`; a background that can't
 * be shown is a warning. Nothing is kept between calls, and module files are found here, not
 * loaded.
 */
#include "panel.h"

#include "module.h"
#include "numbers.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

namespace host {

namespace {

// '\r' counts as blank because scan_panel splits at '\n' alone: without it, the values of a file
// with CRLF line ends would keep a '\r' and numbers at a line's end would fail to parse.
std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        // All blanks: `first` is npos here and must not reach substr, which throws for a start
        // past the end.
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// The number must fill the whole text: "12" and "-3" pass, while "", "+5", " 5", "12px" and a
// number too large for int do not. On a false return `value` may already have changed ("12px"
// leaves 12), so callers must not use it.
bool parse_int(const std::string& text, int& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

// size_mm=W[,H]: one or two whole numbers, not negative; an empty value or
// H is not given, as an empty field of a gauge line ("640," is a width).
bool parse_size(const std::string& value, int& x, int& y) {
    const auto comma = value.find(',');
    // Zero stands for "not given", so both are cleared before the early returns: "" gives 0 and 0,
    // "640" gives 640 and 0.
    x = y = 0;
    if (value.empty()) {
        return true;
    }
    // The width can't be left out when there is a comma: ",480" fails here, since an empty text is
    // no number.
    if (!parse_int(trim(value.substr(0, comma)), x) || x < 0) {
        return false;
    }
    if (comma == std::string::npos) {
        return true;
    }
    // Takes all that follows the first comma, so a third number makes the value invalid:
    // "640,480,2" leaves "480,2" as the height.
    const std::string height = trim(value.substr(comma + 1));
    return height.empty() || (parse_int(height, y) && y >= 0);
}

// A gaugeNN= line's value: module!gauge, x, y[, w[, h[, parameters]]]. An
// empty size field is an absent one ("154,, CP": a width, no height), and
// so are empty fields at the end (trailing commas); a ';' after the gauge
// name starts a comment. Everything after the height is the gauge's
// parameters, kept as written. A line the host can't place (no
// module!gauge, no position, a field that is no number) keeps what it could
// read and says why in `problem`, naming the field: placing decides what
// that means.
//
//   a!b, 1, 2, 154,, CP   x 1, y 2, width 154, parameters "CP"
//   a!b, 60, 300, , ,     x 60, y 300
//   a!b, ten, 0           "'ten' is not a valid x position"
PanelEntry read_gauge_line(const std::string& value, int line, size_t window) {
    PanelEntry entry;
    entry.line = line;
    entry.window = window;
    constexpr const char* form = "expected module!gauge, x, y[, w[, h[, parameters]]]";
    const auto bang = value.find('!');
    if (bang == std::string::npos) {
        // Without a '!' there is no telling module from gauge, so the whole value is kept as the
        // gauge and the module stays empty.
        entry.gauge = value;
        entry.problem = form;
        return entry;
    }
    entry.module = trim(value.substr(0, bang));
    std::string rest = value.substr(bang + 1);
    if (const auto comma = rest.find(','); comma != std::string::npos) {
        // The search for ';' starts at the first comma, so a ';' inside the gauge name itself is
        // kept. With no ';' found, find gives npos and substr keeps the whole text.
        rest = rest.substr(0, rest.find(';', comma));
    }
    std::vector<std::string> parts;
    for (size_t start = 0;;) {
        const auto comma = rest.find(',', start);
        // The five fields are the gauge name, x, y, width and height. Once they are filled, the
        // rest is taken in one piece, commas included: "b,1,2,3,4,CP,7" gives the parameters
        // "CP,7".
        if (parts.size() == 5) {
            entry.parameters = trim(rest.substr(start));
            break;
        }
        parts.push_back(trim(rest.substr(start, comma - start)));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    // Dropping empty fields from the end makes a missing position read as missing: "a!b,," leaves
    // only "b" and is told as "no position", whereas "a!b,,5" keeps its empty x and is told as
    // "the x position is empty". The first field always stays, as parts[0] is read next.
    while (parts.size() > 1 && parts.back().empty()) {
        parts.pop_back();
    }
    entry.gauge = parts[0];
    // The range spans both signed and unsigned 32-bit values, and the casts keep the bit pattern:
    // "0xFFFFFFFF" and "-1" both become -1. Parameters that are not one integer in whole, such as
    // "CP" or "1,2", leave install_parameter as it was.
    if (int64_t number = 0; read_integer(entry.parameters, INT32_MIN, UINT32_MAX, number)) {
        entry.install_parameter = static_cast<int32_t>(static_cast<uint32_t>(number));
    }
    if (entry.module.empty() || entry.gauge.empty()) {
        entry.problem =
            entry.module.empty() ? "the module name is empty" : "the gauge name is empty";
    } else if (parts.size() < 3) {
        entry.problem = std::string("no position (") + form + ")";
    }
    struct Field {
        const char* name;
        int* value;
    };
    // In the order of parts[1] to parts[4], which the loop below relies on when it takes fields[i
    // - 1]; `parts` holds at most five items, so the index stays within the table.
    const Field fields[] = {{.name = "x position", .value = &entry.x},
                            {.name = "y position", .value = &entry.y},
                            {.name = "width", .value = &entry.width},
                            {.name = "height", .value = &entry.height}};
    // Stops at the first problem, so the message names the leftmost bad field, and a problem found
    // above is not overwritten.
    for (size_t i = 1; entry.problem.empty() && i < parts.size(); ++i) {
        const Field& field = fields[i - 1];
        const bool size = i >= 3;
        if (size && parts[i].empty()) {
            continue; // absent: the gauge's own
        }
        // Positions may be negative, sizes may not: "a!b,-5,0" is accepted, "a!b,0,0,-5" gives
        // "'-5' is not a valid width".
        if (!parse_int(parts[i], *field.value) || (size && *field.value < 0)) {
            entry.problem = parts[i].empty() ? std::string("the ") + field.name + " is empty"
                                             : "'" + parts[i] + "' is not a valid " + field.name;
        }
    }
    // Some fields may have been filled before the bad one, so all four are cleared: "a!b, 10, ten"
    // must not keep its x of 10.
    if (!entry.problem.empty()) {
        entry.x = entry.y = entry.width = entry.height = 0;
    }
    return entry;
}

// Reads a .bmp file beside the panel as the window's background; a warning
// when the file is missing or no bitmap the host can show.
void load_background(const std::string& panel_path, PanelWindow& window,
                     std::vector<std::string>& warnings) {
    const std::string where = panel_path + ":" + std::to_string(window.line) + ": " +
                              window.section + " background '" + window.background + "' ";
    std::string name = window.background;
    // Panel files may write folders with '\\', which std::filesystem takes as a separator only on
    // Windows; with '/' the split into folder and file name works on both.
    std::replace(name.begin(), name.end(), '\\', '/');
    const std::filesystem::path dir = std::filesystem::path(panel_path).parent_path();
    const std::filesystem::path relative(name);
    std::string ambiguity;
    // Only the file name is matched in any case; the folder part is used as the panel writes it.
    const std::string file = find_file_nocase((dir / relative.parent_path()).string(),
                                              relative.filename().string(), ambiguity);
    // Joining `dir` with an absolute path yields that path alone, so the search may well have
    // found a file; it is refused all the same and told as not beside the panel.
    if (file.empty() || relative.is_absolute()) {
        warnings.push_back(where +
                           (ambiguity.empty() ? "not found beside the panel"
                                              : "names more than one file, " + ambiguity) +
                           "; drawn without it");
        return;
    }
    std::ifstream in(file, std::ios::binary);
    auto bytes = std::make_shared<std::vector<uint8_t>>(std::istreambuf_iterator<char>(in),
                                                        std::istreambuf_iterator<char>());
    constexpr size_t file_header = 14; // "BM", sizes and the pixel offset
    BitmapInfo info;
    // The size is tested first, as the two byte reads and subspan need at least 14 bytes.
    // read_bitmap_info then gets the bytes after the file header and accepts only 8 and 24 bits
    // per pixel.
    if (bytes->size() < file_header || (*bytes)[0] != 'B' || (*bytes)[1] != 'M' ||
        !read_bitmap_info(std::span(*bytes).subspan(file_header), info)) {
        warnings.push_back(where + "is not a bitmap the host can show; drawn without it");
        return;
    }
    window.background_file = file;
    // The whole file is kept, its 14-byte file header included, so a reader of the pixels has to
    // skip that header. The height stored below is positive even for a top-down bitmap; the row
    // order must be read from the bytes again.
    window.background_bmp = std::move(bytes);
    window.background_width = info.width;
    window.background_height = info.height;
}

} // namespace

// Tests the prefix only, not that digits follow: "Gauge00" and "gauge_x" both count as gauge keys.
bool is_gauge_key(std::string_view key) {
    return platform::starts_with_nocase(key, "gauge");
}

// The ending find_module_files adds to a module's name, which panel files give without one.
const char* module_suffix() {
#if defined(_WIN32)
    return ".gau";
#else
    return ".so";
#endif
}

// Calls `visit` once for each line, in order and numbered from 1, until it returns false. A
// newline ends a line and does not start another: "a\nb\n" gives two lines and an empty text gives
// none. The current section is carried from header to header and handed out with the lines below
// it.
void scan_panel(std::string_view text, const std::function<bool(const PanelLine&)>& visit) {
    std::string section;
    int number = 0;
    for (size_t at = 0; at < text.size();) {
        const size_t newline = text.find('\n', at);
        const size_t end = newline == std::string_view::npos ? text.size() : newline;
        std::string_view raw = text.substr(at, end - at);
        // A UTF-8 byte-order mark, which Windows editors write, is no part
        // of the first line's text.
        const size_t lead = at == 0 && raw.starts_with("\xEF\xBB\xBF") ? 3 : 0;
        raw.remove_prefix(lead);
        at = newline == std::string_view::npos ? text.size() : newline + 1;
        PanelLine line{.number = ++number,
                       .kind = PanelLine::Kind::blank,
                       .section = {},
                       .key = {},
                       .value = {},
                       .value_at = 0,
                       .value_end = 0};
        // "//" starts a comment anywhere in the line, even inside a value, while ';' does so only
        // as the first character that is not blank. When there is none, `comment` is npos, which
        // the substr calls and the comparison with `equals` below take as "up to the end".
        const size_t comment = raw.find("//");
        const std::string body = trim(raw.substr(0, comment));
        if (body.empty() || body[0] == ';') {
            line.section = section;
        } else if (body[0] == '[') {
            // What follows the ']' is passed over, as Windows' own reader of
            // these files does ("[Window00] ; main panel").
            const size_t close = body.find(']');
            // `body` has lost its "//" comment already, so a ']' inside the comment does not close
            // the header. A bad header leaves the current section as it was.
            line.kind =
                close != std::string::npos ? PanelLine::Kind::section : PanelLine::Kind::bad;
            if (line.kind == PanelLine::Kind::section) {
                section = trim(body.substr(1, close - 1));
            }
            line.section = section;
        } else if (const auto equals = raw.find('='); equals >= comment) {
            // Reached when the line has no '=' (npos is never below `comment`) or has one only
            // inside the comment.
            line.kind = PanelLine::Kind::other;
            line.section = section;
        } else {
            line.kind = PanelLine::Kind::key;
            line.section = section;
            line.key = trim(raw.substr(0, equals));
            line.value = trim(raw.substr(equals + 1, comment - std::min(comment, equals + 1)));
            // Where the trimmed value lies in the raw line.
            const std::string_view after = raw.substr(0, comment).substr(equals + 1);
            const size_t first = after.find_first_not_of(" \t\r");
            // Offsets count from the start of the line as it stands in the file, hence `lead` for
            // a byte-order mark. For "  size_mm = 640,480 // note" the '=' is at 10 and one blank
            // follows, so value_at is 12 and value_end 19. An empty value gives two equal offsets,
            // at the end of the line or the start of its comment.
            line.value_at =
                lead + equals + 1 + (first == std::string_view::npos ? after.size() : first);
            line.value_end = line.value_at + line.value.size();
        }
        if (!visit(line)) {
            return;
        }
    }
}

namespace {

// `prefix` in any case, then one or more digits: "Window03", "VCockpit01".
bool is_numbered_section(std::string_view name, std::string_view prefix) {
    // The length check is needed because all_of is true for an empty range: without it a bare
    // "Window" would count as numbered. "Window Titles" fails below, at its blank.
    if (!platform::starts_with_nocase(name, prefix) || name.size() == prefix.size()) {
        return false;
    }
    // The cast matters: isdigit is undefined for a negative char, which bytes above 127 are where
    // char is signed.
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

} // namespace

bool is_window_section(std::string_view name) {
    return is_numbered_section(name, "window");
}

bool is_vcockpit_section(std::string_view name) {
    return is_numbered_section(name, "vcockpit");
}

// A title section is told apart by its full name, so it never clashes with the numbered window
// sections.
bool is_titles_section(std::string_view name) {
    return equal_nocase(name, "window titles");
}

// Fills `panel` from scratch in one pass over the lines, then settles what depends on sections in
// any order: backgrounds and titles. On a false return `error` names the file and line, and
// `panel` holds what was read up to there, so it is not to be used.
bool read_panel_text(const std::string& path, std::string_view text, Panel& panel,
                     std::string& error) {
    panel.path = path;
    panel.windows.clear();
    panel.entries.clear();
    panel.vcockpit_sections = panel.vcockpit_line = panel.vcockpit_gauges = 0;
    enum class Section { other, titles, window, vcockpit } section = Section::other;
    std::vector<std::pair<std::string, std::string>> titles; // section name, title
    // Each window's file_1024= (its background for large screens): its
    // background when it gives no file=.
    std::vector<std::string> large_backgrounds;
    bool read = true;
    scan_panel(text, [&](const PanelLine& line) {
        auto fail = [&](const std::string& what) {
            error = path + ":" + std::to_string(line.number) + ": " + what;
            // Sets `read` for the code after the scan and returns false to the visitor's caller,
            // which stops the scan, so `error` keeps the first fault.
            return read = false;
        };
        switch (line.kind) {
        case PanelLine::Kind::bad:
            return fail("section header without ']'");
        case PanelLine::Kind::section:
            section = is_titles_section(line.section)     ? Section::titles
                      : is_window_section(line.section)   ? Section::window
                      : is_vcockpit_section(line.section) ? Section::vcockpit
                                                          : Section::other;
            // The count goes up for each such section, but only the first one's line is kept, for
            // the warning in resolve_panel_text.
            if (section == Section::vcockpit && panel.vcockpit_sections++ == 0) {
                panel.vcockpit_line = line.number;
            }
            if (section == Section::window) {
                // A header repeated later in the file makes a second window of the same name; the
                // two are not merged. The title starts as the section's name and holds unless
                // [Window Titles] gives another.
                PanelWindow& window = panel.windows.emplace_back();
                window.section = window.title = line.section;
                window.line = line.number;
                large_backgrounds.emplace_back();
            }
            return true;
        case PanelLine::Kind::key:
            break;
        default:
            return true;
        }
        // These gauges are counted and go no further: no PanelEntry is made for them.
        if (section == Section::vcockpit && is_gauge_key(line.key)) {
            ++panel.vcockpit_gauges;
        }
        if (section == Section::other || section == Section::vcockpit) {
            return true; // other keys of the format are not the host's concern
        }
        const std::string& key = line.key;
        const std::string& value = line.value;
        if (section == Section::titles) {
            titles.emplace_back(key, value);
            return true;
        }
        // The section is `window` here, which is set only where a window is appended, so back()
        // exists and is the window this key belongs to.
        PanelWindow& window = panel.windows.back();
        if (equal_nocase(key, "file")) {
            window.background = value;
        } else if (equal_nocase(key, "file_1024")) {
            large_backgrounds.back() = value;
        } else if (equal_nocase(key, "size_mm")) {
            // Unlike a bad gauge line, a bad size_mm fails the whole panel.
            if (!parse_size(value, window.size_x, window.size_y)) {
                return fail("'" + value + "' is not a valid size_mm (expected W,H)");
            }
        } else if (equal_nocase(key, "visible")) {
            // Only the exact text "0" hides a window; an empty value or "00" leaves it visible.
            window.visible = value != "0";
        } else if (is_gauge_key(key) && !value.empty()) {
            // "gauge05=" alone names no gauge: it places nothing.
            panel.entries.push_back(read_gauge_line(value, line.number, panel.windows.size() - 1));
        }
        return true;
    });
    if (!read) {
        return false;
    }
    for (size_t w = 0; w < panel.windows.size(); ++w) {
        // Done after the scan so that file= wins over file_1024= whichever comes first. An empty
        // "file=" counts as none.
        if (panel.windows[w].background.empty()) {
            panel.windows[w].background = large_backgrounds[w];
        }
    }
    // [Window Titles] may come before or after the windows it names.
    for (const auto& [name, title] : titles) {
        for (PanelWindow& window : panel.windows) {
            // A title goes to each window of that section name, and the last title that is not
            // empty wins.
            if (equal_nocase(window.section, name) && !title.empty()) {
                window.title = title;
            }
        }
    }
    return true;
}

// Reads in binary so that line ends stay as they are in the file and offsets such as value_at fit
// its bytes. If the file can't be opened, `bytes` keeps its former content.
bool read_file_bytes(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool read_panel(const std::string& path, Panel& panel, std::string& error) {
    std::string text;
    if (!read_file_bytes(path, text)) {
        error = path + ": cannot open panel file";
        return false;
    }
    return read_panel_text(path, text, panel, error);
}

// Has three outcomes: a path; an empty result with the candidates in `ambiguity`; or an empty
// result with `ambiguity` empty, when nothing matches or the folder can't be listed.
std::string find_file_nocase(const std::string& dir, const std::string& name,
                             std::string& ambiguity) {
    namespace fs = std::filesystem;
    const fs::path base = dir.empty() ? fs::path(".") : fs::path(dir);
    ambiguity.clear();
    std::error_code ec;
    // The exact name is tried first and settles the matter: with "Back.bmp" and "back.bmp" side by
    // side, asking for "back.bmp" is not ambiguous, asking for "BACK.BMP" is.
    if (fs::is_regular_file(base / name, ec)) {
        return (base / name).string();
    }
    std::vector<std::string> found;
    for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        if (equal_nocase(it->path().filename().string(), name) && it->is_regular_file(ec)) {
            found.push_back(it->path().string());
        }
    }
    if (found.size() > 1) {
        // Directory listings come in no set order; sorting keeps the message the same from run to
        // run.
        std::sort(found.begin(), found.end());
        for (const std::string& file : found) {
            ambiguity += (ambiguity.empty() ? "" : " and ") + ("'" + file + "'");
        }
        return {};
    }
    return found.empty() ? std::string() : found[0];
}

namespace {

// The entries of `dir` named `name` in any ASCII case that are directories
// (`folders`) or regular files, in name order. Paths are made only from
// what the directory lists, never from `name` itself.
std::vector<std::filesystem::path> named_nocase(const std::filesystem::path& dir,
                                                const std::string& name, bool folders) {
    namespace fs = std::filesystem;
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        // Kept apart from `ec`, which ends the loop: an entry whose type can't be read is passed
        // over and the listing goes on.
        std::error_code type_ec;
        if (equal_nocase(it->path().filename().string(), name) &&
            (folders ? it->is_directory(type_ec) : it->is_regular_file(type_ec))) {
            found.push_back(it->path());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

// Searches the panel's own folder first, then `search` in order; the first folder with a match
// gives `file`, and different files found later go to `others`. Two matches in the folder that
// would decide leave `file` empty and fill `ambiguity`. Here the exact spelling has no precedence,
// unlike in find_file_nocase.
ModuleFiles find_module_files(const Panel& panel, const std::string& module,
                              const std::vector<std::string>& search) {
    namespace fs = std::filesystem;
    ModuleFiles result;
    // The folders of the name, then its file: "LVLD\nav" is LVLD, nav.so.
    // A doubled separator inside the name is one, as Windows reads paths
    // ("LVLD\\nav"); one at its start or end is kept, and refused below.
    std::vector<std::string> parts;
    for (size_t start = 0;;) {
        const size_t separator = module.find_first_of("/\\", start);
        // Skips an empty part only between two separators: "LVLD//nav" gives LVLD and nav, while
        // "/nav" and "nav/" each keep an empty part, which the check below refuses.
        if (separator != start || parts.empty() || separator == std::string::npos) {
            parts.push_back(module.substr(start, separator - start));
        }
        if (separator == std::string::npos) {
            break;
        }
        start = separator + 1;
    }
    // The name comes from a panel file the pilot may have downloaded: it
    // names a file inside the module directories or none.
    for (const std::string& part : parts) {
        if (part.empty() || part == "." || part == ".." || part.find(':') != std::string::npos) {
            result.escapes = true;
            return result;
        }
    }
    // Added after the check, which would otherwise not see an empty last part: "nav/" would turn
    // into a file named just by the suffix.
    parts.back() += module_suffix();
    std::vector<std::string> dirs{fs::path(panel.path).parent_path().string()};
    dirs.insert(dirs.end(), search.begin(), search.end());
    std::vector<fs::path> seen; // a directory may be listed twice
    for (const std::string& dir : dirs) {
        // Holds all the paths matched so far, as several folders may differ only in case. With
        // "LVLD/nav.so" and "lvld/nav.so" both present, the first step leaves two folders and the
        // second two files, which is an ambiguity.
        std::vector<fs::path> level{dir.empty() ? fs::path(".") : fs::path(dir)};
        for (size_t i = 0; i < parts.size(); ++i) {
            std::vector<fs::path> next;
            for (const fs::path& folder : level) {
                const std::vector<fs::path> found =
                    named_nocase(folder, parts[i], i + 1 < parts.size());
                next.insert(next.end(), found.begin(), found.end());
            }
            level = std::move(next);
        }
        // Compares the files themselves, not their paths, so a folder listed twice or reached
        // through a link doesn't make a module its own namesake. When the comparison fails with an
        // error, the file is kept as a different one.
        std::erase_if(level, [&](const fs::path& file) {
            return std::any_of(seen.begin(), seen.end(), [&](const fs::path& other) {
                std::error_code ec;
                return fs::equivalent(file, other, ec);
            });
        });
        seen.insert(seen.end(), level.begin(), level.end());
        if (level.empty()) {
            continue;
        }
        if (!result.file.empty()) {
            for (const fs::path& file : level) {
                result.others.push_back(file.string());
            }
        } else if (level.size() == 1) {
            result.file = level[0].string();
        } else {
            for (const fs::path& file : level) {
                result.ambiguity +=
                    (result.ambiguity.empty() ? "" : " and ") + ("'" + file.string() + "'");
            }
            // Ends the search: later folders are not tried, so that a lower-ranked file does not
            // quietly stand in for the ambiguous one.
            return result;
        }
    }
    return result;
}

// The short form of find_module_files. A name that points outside the module folders can't be told
// here from one not found: both give an empty path and an empty `ambiguity`.
std::string find_module(const Panel& panel, const std::string& module,
                        const std::vector<std::string>& search, std::string& ambiguity) {
    ModuleFiles found = find_module_files(panel, module, search);
    ambiguity = std::move(found.ambiguity);
    return found.file;
}

bool resolve_panel(const std::string& path, const std::vector<std::string>& search,
                   ResolvedPanel& resolved, std::vector<std::string>& warnings,
                   std::string& error) {
    std::string text;
    if (!read_file_bytes(path, text)) {
        error = path + ": cannot open panel file";
        return false;
    }
    return resolve_panel_text(path, text, search, resolved, warnings, error);
}

// Returns false only when read_panel_text does; troubles with single gauges or backgrounds end up
// in placements and `warnings`. The placements match panel.entries one for one and in order, as a
// line with a problem gets its placement too.
bool resolve_panel_text(const std::string& path, std::string_view text,
                        const std::vector<std::string>& search, ResolvedPanel& resolved,
                        std::vector<std::string>& warnings, std::string& error) {
    resolved = {};
    if (!read_panel_text(path, text, resolved.panel, error)) {
        return false;
    }
    for (PanelWindow& window : resolved.panel.windows) {
        if (!window.background.empty()) {
            load_background(path, window, warnings);
        }
    }
    const Panel& panel = resolved.panel;
    // Told only when there is no window at all; a panel with both kinds of section draws its
    // windows without this warning.
    if (panel.windows.empty() && panel.vcockpit_gauges > 0) {
        warnings.push_back(path + ":" + std::to_string(panel.vcockpit_line) + ": the panel's " +
                           std::to_string(panel.vcockpit_gauges) + " gauge line(s) are in " +
                           std::to_string(panel.vcockpit_sections) +
                           " [VCockpitNN] section(s), which place gauges on the 3-D cockpit's "
                           "surfaces: this host draws only [WindowNN] sections, so it shows none "
                           "of them");
    }
    std::set<std::string> told; // module files whose unused namesakes were told
    for (const PanelEntry& entry : panel.entries) {
        Placement& placement = resolved.placements.emplace_back();
        placement.entry = entry;
        const std::string where = path + ":" + std::to_string(entry.line) + ": ";
        // A line that gives no place is told once, below, without its
        // parameters.
        if (!entry.parameters.empty() && entry.problem.empty()) {
            warnings.push_back(where + "the fields after the size, '" + entry.parameters +
                               "', are the gauge's parameters, which the host ignores" +
                               (entry.install_parameter
                                    ? " but for passing the number to the gauge's install routine"
                                    : ""));
        }
        if (!entry.problem.empty()) {
            placement.problem = where + entry.problem;
            // The module is not looked up for such a line, so module_file stays unset and only the
            // line's own problem is told.
            continue;
        }
        const ModuleFiles found = find_module_files(panel, entry.module, search);
        placement.module_file = found.file;
        // The order of these tests matters: a refused or ambiguous name also has an empty
        // module_file, and would be told as "not found" if that were tested first.
        if (found.escapes) {
            placement.problem = where + "module '" + entry.module +
                                "' names a file outside the module folders (a module is named "
                                "by its file, in a subfolder of theirs or not; no '..', drive or "
                                "absolute path)";
        } else if (!found.ambiguity.empty()) {
            placement.problem = where + "module '" + entry.module + "' names more than one file, " +
                                found.ambiguity + ", which differ only in case";
        } else if (placement.module_file.empty()) {
            placement.problem = where + "module '" + entry.module + "' not found (looked for " +
                                entry.module + module_suffix() +
                                " in any letter case beside the panel and in the module path)";
        } else if (!found.others.empty() && told.insert(found.file).second) {
            // Copies of the very file (an installed module and its build)
            // change nothing: only a namesake of other bytes is told.
            std::string used, bytes, others;
            read_file_bytes(found.file, used);
            for (const std::string& other : found.others) {
                // A namesake that can't be read is told as well, since it can't be shown to be the
                // same.
                if (!read_file_bytes(other, bytes) || bytes != used) {
                    others += (others.empty() ? "'" : ", '") + other + "'";
                }
            }
            if (!others.empty()) {
                warnings.push_back(where + "module '" + entry.module + "' is '" + found.file +
                                   "', the first in the module search order; the same name in "
                                   "another letter case or folder is not used: " +
                                   others);
            }
        }
    }
    return true;
}

} // namespace host

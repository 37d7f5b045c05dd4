#include "panel.h"

#include "module.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace host {

namespace {

std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

bool parse_int(const std::string& text, int& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

// size_mm=W[,H]: one or two whole numbers, not negative.
bool parse_size(const std::string& value, int& x, int& y) {
    const auto comma = value.find(',');
    x = y = 0;
    if (!parse_int(trim(value.substr(0, comma)), x) || x < 0) {
        return false;
    }
    return comma == std::string::npos || (parse_int(trim(value.substr(comma + 1)), y) && y >= 0);
}

// A gaugeNN= line's value: module!gauge, x, y[, w[, h]]. An empty last field
// (a trailing comma) is an absent field, and a ';' after the gauge name
// starts a comment. A line the host can't place (no module!gauge, no
// position, a field that is no number) keeps what it could read and says
// why in `problem`: placing decides what that means.
PanelEntry read_gauge_line(const std::string& value, int line, size_t window) {
    PanelEntry entry;
    entry.line = line;
    entry.window = window;
    constexpr const char* form = "expected module!gauge, x, y[, w[, h]]";
    const auto bang = value.find('!');
    if (bang == std::string::npos) {
        entry.gauge = value;
        entry.problem = form;
        return entry;
    }
    entry.module = trim(value.substr(0, bang));
    std::string rest = value.substr(bang + 1);
    if (const auto comma = rest.find(','); comma != std::string::npos) {
        rest = rest.substr(0, rest.find(';', comma));
    }
    std::vector<std::string> parts;
    for (size_t start = 0;;) {
        const auto comma = rest.find(',', start);
        parts.push_back(trim(rest.substr(start, comma - start)));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    if (parts.size() > 1 && parts.back().empty()) {
        parts.pop_back();
    }
    entry.gauge = parts[0];
    if (entry.module.empty() || entry.gauge.empty()) {
        entry.problem = "empty module or gauge name";
    } else if (parts.size() < 3) {
        entry.problem = std::string("no position (") + form + ")";
    } else if (parts.size() > 5) {
        entry.problem = form;
    }
    int* fields[] = {&entry.x, &entry.y, &entry.width, &entry.height};
    for (size_t i = 1; entry.problem.empty() && i < parts.size(); ++i) {
        if (!parse_int(parts[i], *fields[i - 1]) || (i >= 3 && *fields[i - 1] < 0)) {
            entry.problem = "'" + parts[i] + "' is not a valid " + (i <= 2 ? "position" : "size");
        }
    }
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
    std::replace(name.begin(), name.end(), '\\', '/');
    const std::filesystem::path dir = std::filesystem::path(panel_path).parent_path();
    const std::filesystem::path relative(name);
    std::string ambiguity;
    const std::string file = find_file_nocase((dir / relative.parent_path()).string(),
                                              relative.filename().string(), ambiguity);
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
    if (bytes->size() < file_header || (*bytes)[0] != 'B' || (*bytes)[1] != 'M' ||
        !read_bitmap_info(std::span(*bytes).subspan(file_header), info)) {
        warnings.push_back(where + "is not a bitmap the host can show; drawn without it");
        return;
    }
    window.background_file = file;
    window.background_bmp = std::move(bytes);
    window.background_width = info.width;
    window.background_height = info.height;
}

} // namespace

bool is_gauge_key(std::string_view key) {
    return platform::starts_with_nocase(key, "gauge");
}

const char* module_suffix() {
#if defined(_WIN32)
    return ".gau";
#else
    return ".so";
#endif
}

void scan_panel(std::string_view text, const std::function<bool(const PanelLine&)>& visit) {
    std::string section;
    int number = 0;
    for (size_t at = 0; at < text.size();) {
        const size_t newline = text.find('\n', at);
        const size_t end = newline == std::string_view::npos ? text.size() : newline;
        const std::string_view raw = text.substr(at, end - at);
        at = newline == std::string_view::npos ? text.size() : newline + 1;
        PanelLine line{.number = ++number,
                       .kind = PanelLine::Kind::blank,
                       .section = {},
                       .key = {},
                       .value = {},
                       .value_at = 0,
                       .value_end = 0};
        const size_t comment = raw.find("//");
        const std::string body = trim(raw.substr(0, comment));
        if (body.empty() || body[0] == ';') {
            line.section = section;
        } else if (body[0] == '[') {
            line.kind = body.back() == ']' ? PanelLine::Kind::section : PanelLine::Kind::bad;
            if (line.kind == PanelLine::Kind::section) {
                section = trim(body.substr(1, body.size() - 2));
            }
            line.section = section;
        } else if (const auto equals = raw.find('='); equals >= comment) {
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
            line.value_at = equals + 1 + (first == std::string_view::npos ? after.size() : first);
            line.value_end = line.value_at + line.value.size();
        }
        if (!visit(line)) {
            return;
        }
    }
}

bool is_window_section(std::string_view name) {
    if (!platform::starts_with_nocase(name, "window") || name.size() == 6) {
        return false;
    }
    return std::all_of(name.begin() + 6, name.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

bool is_titles_section(std::string_view name) {
    return equal_nocase(name, "window titles");
}

bool read_panel_text(const std::string& path, std::string_view text, Panel& panel,
                     std::string& error) {
    panel.path = path;
    panel.windows.clear();
    panel.entries.clear();
    enum class Section { other, titles, window } section = Section::other;
    std::vector<std::pair<std::string, std::string>> titles; // section name, title
    bool read = true;
    scan_panel(text, [&](const PanelLine& line) {
        auto fail = [&](const std::string& what) {
            error = path + ":" + std::to_string(line.number) + ": " + what;
            return read = false;
        };
        switch (line.kind) {
        case PanelLine::Kind::bad:
            return fail("section header without ']'");
        case PanelLine::Kind::section:
            section = is_titles_section(line.section)   ? Section::titles
                      : is_window_section(line.section) ? Section::window
                                                        : Section::other;
            if (section == Section::window) {
                PanelWindow& window = panel.windows.emplace_back();
                window.section = window.title = line.section;
                window.line = line.number;
            }
            return true;
        case PanelLine::Kind::key:
            break;
        default:
            return true;
        }
        if (section == Section::other) {
            return true; // other keys of the format are not the host's concern
        }
        const std::string& key = line.key;
        const std::string& value = line.value;
        if (section == Section::titles) {
            titles.emplace_back(key, value);
            return true;
        }
        PanelWindow& window = panel.windows.back();
        if (equal_nocase(key, "file")) {
            window.background = value;
        } else if (equal_nocase(key, "size_mm")) {
            if (!parse_size(value, window.size_x, window.size_y)) {
                return fail("'" + value + "' is not a valid size_mm (expected W,H)");
            }
        } else if (equal_nocase(key, "visible")) {
            window.visible = value != "0";
        } else if (is_gauge_key(key)) {
            panel.entries.push_back(read_gauge_line(value, line.number, panel.windows.size() - 1));
        }
        return true;
    });
    if (!read) {
        return false;
    }
    // [Window Titles] may come before or after the windows it names.
    for (const auto& [name, title] : titles) {
        for (PanelWindow& window : panel.windows) {
            if (equal_nocase(window.section, name) && !title.empty()) {
                window.title = title;
            }
        }
    }
    return true;
}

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

std::string find_file_nocase(const std::string& dir, const std::string& name,
                             std::string& ambiguity) {
    namespace fs = std::filesystem;
    const fs::path base = dir.empty() ? fs::path(".") : fs::path(dir);
    ambiguity.clear();
    std::error_code ec;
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
        std::sort(found.begin(), found.end());
        for (const std::string& file : found) {
            ambiguity += (ambiguity.empty() ? "" : " and ") + ("'" + file + "'");
        }
        return {};
    }
    return found.empty() ? std::string() : found[0];
}

std::string find_module(const Panel& panel, const std::string& module,
                        const std::vector<std::string>& search, std::string& ambiguity) {
    namespace fs = std::filesystem;
    const std::string file = module + module_suffix();
    ambiguity.clear();
    if (module.find('/') != std::string::npos || module.find('\\') != std::string::npos) {
        return {}; // a module name never names a directory
    }
    std::vector<std::string> dirs{fs::path(panel.path).parent_path().string()};
    dirs.insert(dirs.end(), search.begin(), search.end());
    // The exact name in any directory first, then the name in any case, in
    // the directories' order: as on Windows, where file names have no case.
    for (const std::string& dir : dirs) {
        std::error_code ec;
        const fs::path candidate = (dir.empty() ? fs::path(".") : fs::path(dir)) / file;
        if (fs::is_regular_file(candidate, ec)) {
            return candidate.string();
        }
    }
    for (const std::string& dir : dirs) {
        std::string found = find_file_nocase(dir, file, ambiguity);
        if (!found.empty() || !ambiguity.empty()) {
            return found;
        }
    }
    return {};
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
    for (const PanelEntry& entry : resolved.panel.entries) {
        Placement& placement = resolved.placements.emplace_back();
        placement.entry = entry;
        const std::string where = path + ":" + std::to_string(entry.line) + ": ";
        if (!entry.problem.empty()) {
            placement.problem = where + entry.problem;
            continue;
        }
        std::string ambiguity;
        placement.module_file = find_module(resolved.panel, entry.module, search, ambiguity);
        if (!ambiguity.empty()) {
            placement.problem = where + "module '" + entry.module + "' names more than one file, " +
                                ambiguity + ", which differ only in case";
        } else if (placement.module_file.empty()) {
            placement.problem = where + "module '" + entry.module + "' not found (looked for " +
                                entry.module + module_suffix() +
                                " beside the panel and in the module path)";
        }
    }
    return true;
}

} // namespace host

#include "panel.h"

#include "module.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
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

bool starts_with_nocase(const std::string& text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) {
            return false;
        }
    }
    return true;
}

bool equal_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// "[Window03]" (any case, digits after "Window"): a panel window's section.
bool is_window_section(const std::string& name) {
    if (!starts_with_nocase(name, "window") || name.size() == 6) {
        return false;
    }
    return std::all_of(name.begin() + 6, name.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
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

const char* module_suffix() {
#if defined(_WIN32)
    return ".gau";
#else
    return ".so";
#endif
}

bool read_panel(const std::string& path, Panel& panel, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot open panel file";
        return false;
    }
    panel.path = path;
    panel.windows.clear();
    panel.entries.clear();
    enum class Section { other, titles, window } section = Section::other;
    std::vector<std::pair<std::string, std::string>> titles; // section name, title
    std::string raw;
    for (int line = 1; std::getline(in, raw); ++line) {
        const std::string text = trim(raw.substr(0, raw.find("//")));
        auto fail = [&](const std::string& what) {
            error = path + ":" + std::to_string(line) + ": " + what;
            return false;
        };
        if (text.empty() || text[0] == ';') {
            continue;
        }
        if (text[0] == '[') {
            if (text.back() != ']') {
                return fail("section header without ']'");
            }
            const std::string name = trim(text.substr(1, text.size() - 2));
            section = equal_nocase(name, "window titles") ? Section::titles
                      : is_window_section(name)           ? Section::window
                                                          : Section::other;
            if (section == Section::window) {
                PanelWindow& window = panel.windows.emplace_back();
                window.section = window.title = name;
                window.line = line;
            }
            continue;
        }
        const auto equals = text.find('=');
        if (section == Section::other || equals == std::string::npos) {
            continue; // other keys of the format are not the host's concern
        }
        const std::string key = trim(text.substr(0, equals));
        const std::string value = trim(text.substr(equals + 1));
        if (section == Section::titles) {
            titles.emplace_back(key, value);
            continue;
        }
        PanelWindow& window = panel.windows.back();
        if (equal_nocase(key, "file")) {
            window.background = value;
            continue;
        }
        if (equal_nocase(key, "size_mm")) {
            if (!parse_size(value, window.size_x, window.size_y)) {
                return fail("'" + value + "' is not a valid size_mm (expected W,H)");
            }
            continue;
        }
        if (equal_nocase(key, "visible")) {
            window.visible = value != "0";
            continue;
        }
        if (!starts_with_nocase(key, "gauge")) {
            continue;
        }
        panel.entries.push_back(read_gauge_line(value, line, panel.windows.size() - 1));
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
    resolved = {};
    if (!read_panel(path, resolved.panel, error)) {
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

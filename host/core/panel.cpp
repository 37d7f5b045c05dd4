#include "panel.h"

#include <charconv>
#include <filesystem>
#include <fstream>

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
    panel.entries.clear();
    bool in_window = false;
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
            in_window = starts_with_nocase(text, "[window") && text != "[Window Titles]" &&
                        !starts_with_nocase(text, "[window titles");
            continue;
        }
        const auto equals = text.find('=');
        if (!in_window || equals == std::string::npos ||
            !starts_with_nocase(trim(text.substr(0, equals)), "gauge")) {
            continue; // other keys of the format are not the host's concern
        }
        const std::string value = trim(text.substr(equals + 1));
        const auto bang = value.find('!');
        if (bang == std::string::npos) {
            return fail("expected module!gauge, x, y[, w[, h]]");
        }
        PanelEntry entry;
        entry.line = line;
        entry.module = trim(value.substr(0, bang));
        std::vector<std::string> parts;
        std::string rest = value.substr(bang + 1);
        for (size_t start = 0;;) {
            const auto comma = rest.find(',', start);
            parts.push_back(trim(rest.substr(start, comma - start)));
            if (comma == std::string::npos) {
                break;
            }
            start = comma + 1;
        }
        entry.gauge = parts[0];
        if (entry.module.empty() || entry.gauge.empty()) {
            return fail("empty module or gauge name");
        }
        if (parts.size() < 3 || parts.size() > 5) {
            return fail("expected module!gauge, x, y[, w[, h]]");
        }
        int* fields[] = {&entry.x, &entry.y, &entry.width, &entry.height};
        for (size_t i = 1; i < parts.size(); ++i) {
            if (!parse_int(parts[i], *fields[i - 1]) || (i >= 3 && *fields[i - 1] < 0)) {
                return fail("'" + parts[i] + "' is not a valid " + (i <= 2 ? "position" : "size"));
            }
        }
        panel.entries.push_back(entry);
    }
    return true;
}

std::string find_module(const Panel& panel, const std::string& module,
                        const std::vector<std::string>& search) {
    namespace fs = std::filesystem;
    const std::string file = module + module_suffix();
    if (module.find('/') != std::string::npos || module.find('\\') != std::string::npos) {
        return {}; // a module name never names a directory
    }
    std::vector<fs::path> dirs{fs::path(panel.path).parent_path()};
    for (const std::string& dir : search) {
        dirs.emplace_back(dir);
    }
    for (const fs::path& dir : dirs) {
        std::error_code ec;
        const fs::path candidate = (dir.empty() ? fs::path(".") : dir) / file;
        if (fs::is_regular_file(candidate, ec)) {
            return candidate.string();
        }
    }
    return {};
}

bool resolve_panel(const std::string& path, const std::vector<std::string>& search,
                   std::vector<Placement>& placements, std::string& error) {
    Panel panel;
    if (!read_panel(path, panel, error)) {
        return false;
    }
    placements.clear();
    for (const PanelEntry& entry : panel.entries) {
        const std::string file = find_module(panel, entry.module, search);
        if (file.empty()) {
            error = path + ":" + std::to_string(entry.line) + ": module '" + entry.module +
                    "' not found (looked for " + entry.module + module_suffix() +
                    " beside the panel and in the module path)";
            return false;
        }
        placements.push_back({.module_file = file, .entry = entry});
    }
    return true;
}

} // namespace host

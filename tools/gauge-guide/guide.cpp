#include "guide.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string_view>

#include "platform/ascii.h"
#include "radio/preset_names.h"

namespace guide {

namespace {

using inspect::Json;

// Whether the report's imports name `dll` (in any letter case) with at least
// one symbol whose name starts with `prefix`.
bool imports_from(const Json& report, std::string_view dll, std::string_view prefix) {
    return std::ranges::any_of(report["imports"], [&](const Json& entry) {
        return platform::equal_nocase(entry["dll"].get<std::string>(), dll) &&
               std::ranges::any_of(entry["symbols"], [&](const Json& symbol) {
                   return prefix.empty() || (symbol.contains("name") &&
                                             symbol["name"].get<std::string>().starts_with(prefix));
               });
    });
}

Gauge read_gauge(const Json& report, const Json& header) {
    if (header["name"].is_null()) {
        throw GuideError("a gauge has no name");
    }
    const std::string name = header["name"];
    if (name.find_first_of(",;") != std::string::npos) {
        throw GuideError("gauge \"" + name + "\": a name with ',' or ';' can't be written in " +
                         "a panel.cfg line");
    }
    const Json& root = header["root"];
    if (root.is_null()) {
        throw GuideError("gauge \"" + name + "\" has no element tree to size it by");
    }
    for (const Json& bitmap : report["bitmaps"]) {
        if (bitmap.contains("id") && bitmap["id"] == root["image_id"]) {
            return {.name = name, .width = bitmap["width"], .height = bitmap["height"]};
        }
    }
    throw GuideError("gauge \"" + name + "\": its root element's bitmap " +
                     root["image_id"].dump() + " is not among the module's bitmaps");
}

// Lines of at most 72 columns from the words of `text`, the first starting
// with `first`, the others with `rest`; a word longer than a line stands alone.
std::string wrap(std::string_view text, std::string_view first = "", std::string_view rest = "") {
    constexpr size_t columns = 72;
    std::istringstream words{std::string(text)};
    std::string out;
    std::string line(first);
    bool empty = true;
    for (std::string word; words >> word;) {
        if (!empty && line.size() + 1 + word.size() > columns) {
            out.append(line).append("\n");
            line = rest;
            empty = true;
        }
        line += (empty ? "" : " ") + word;
        empty = false;
    }
    return out.append(line).append("\n");
}

// A list item, "  - text" or "  2. text", its further lines under its text.
std::string item(std::string_view marker, std::string_view text) {
    const std::string first = "  " + std::string(marker) + " ";
    return wrap(text, first, std::string(first.size(), ' '));
}

// "a", "a and b", "a, b and c".
std::string join(const std::vector<std::string>& names) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    }
    return out;
}

std::string heading(std::string_view title, char underline) {
    return std::string(title) + "\n" + std::string(title.size(), underline) + "\n\n";
}

// The section's body follows its numbered heading.
struct Section {
    std::string title;
    std::string body;
};

// The files of the modules for which `has` holds.
template <typename Predicate>
std::vector<std::string> module_files(const Package& package, Predicate has) {
    std::vector<std::string> files;
    for (const Module& module : package.modules) {
        if (has(module)) {
            files.push_back(module.file);
        }
    }
    return files;
}

// Every module's file.
std::vector<std::string> all_module_files(const Package& package) {
    return module_files(package, [](const Module&) { return true; });
}

// The sounds' file names, without the package's Sound folder.
std::vector<std::string> sound_files(const Package& package) {
    std::vector<std::string> files;
    for (const std::string& path : package.sounds) {
        files.push_back(path.substr(path.find_last_of('/') + 1));
    }
    return files;
}

// One file name a line, each indented by `indent` columns.
std::string file_list(const std::vector<std::string>& files, size_t indent) {
    std::string out;
    for (const std::string& file : files) {
        out += std::string(indent, ' ') + file + "\n";
    }
    return out;
}

// The module's name in a panel.cfg line: its file name without ".gau".
std::string module_name(const std::string& file) {
    return file.substr(0, file.rfind('.'));
}

std::string with_crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c == '\n' ? "\r\n" : std::string(1, c);
    }
    return out;
}

std::string registry_key() {
    return std::string("HKEY_CURRENT_USER\\") + radio::preset_key;
}

// The registry editor's way to the key: "HKEY_CURRENT_USER, then SOFTWARE,
// then Tovrin".
std::string registry_steps() {
    std::string steps = registry_key();
    for (size_t at; (at = steps.find('\\')) != std::string::npos;) {
        steps.replace(at, 1, ", then ");
    }
    return steps;
}

// The key's own name: "Tovrin".
std::string registry_key_name() {
    const std::string_view key = radio::preset_key;
    return std::string(key.substr(key.find_last_of('\\') + 1));
}

std::string installing(const Package& package) {
    const std::vector<std::string> sounding =
        module_files(package, [](const Module& m) { return m.plays_sounds; });
    std::string out =
        wrap("Close the simulator. In its main folder, the one that holds the simulator's "
             "program, are the folders Gauges and Sound.");
    out += "\n" + wrap("Copy these files into the simulator's Gauges folder:") +
           file_list(all_module_files(package), 4);
    if (!package.sounds.empty()) {
        out += "\n" +
               wrap("Copy the files of this package's Sound folder into the simulator's "
                    "Sound folder:") +
               file_list(sound_files(package), 4);
    }
    if (!sounding.empty()) {
        out += "\n" + wrap(join(sounding) + " play" + (sounding.size() == 1 ? "s" : "") +
                           " sounds through FSSound.dll, the simulator's own sound library. " +
                           "It comes with the simulator, so this package does not hold it and " +
                           "there is nothing to install for it; without it " + join(sounding) +
                           " can't be loaded.");
    }
    return out;
}

std::string placing(const Package& package) {
    std::string out =
        wrap("An aircraft's panel is described by the file panel.cfg in the aircraft's "
             "Panel folder; keep a copy of it before you change it. Each gauge is placed "
             "by a line in one of its [WindowNN] sections:");
    out += "\n    gaugeNN=module!gauge name, x, y, width, height\n\n";
    out += wrap("x and y are where the gauge's top left corner lies in the window and width "
                "and height its size, in the window's pixels; NN is the line's number in its "
                "window, a number no other gauge line of that window has.");
    out += "\n" + wrap("The lines below show each gauge at its natural size, the size of its "
                       "picture (another width and height scale it). They place the gauges "
                       "side by side from the top left corner of a window, so that pasted "
                       "together into one window they show every gauge. Change x and y to "
                       "put a gauge where you want it, and NN to a number that is free in "
                       "the window.");
    constexpr int64_t gap = 10; // pixels between two gauges side by side
    int64_t x = 0;
    int number = 0;
    for (const Module& module : package.modules) {
        const size_t count = module.gauges.size();
        out += "\n" + module.file + " (" + std::to_string(count) +
               (count == 1 ? " gauge" : " gauges") + ")\n";
        for (const Gauge& gauge : module.gauges) {
            char line_name[16];
            std::snprintf(line_name, sizeof line_name, "gauge%02d", number++);
            out += "  \"" + gauge.name + "\", " + std::to_string(gauge.width) + " x " +
                   std::to_string(gauge.height) + " pixels:\n    " + line_name + "=" +
                   module_name(module.file) + "!" + gauge.name + ", " + std::to_string(x) +
                   ", 0, " + std::to_string(gauge.width) + ", " + std::to_string(gauge.height) +
                   "\n";
            x += gauge.width + gap;
        }
    }
    return out;
}

bool keeps_settings(const Package& package) {
    return std::ranges::any_of(package.modules, &Module::keeps_settings);
}

std::string radios(const Package& package) {
    const std::vector<std::string> keeping =
        module_files(package, [](const Module& m) { return m.keeps_settings; });
    std::string out =
        wrap(join(keeping) + " keep their standby frequencies from one flight to the next " +
             "in the Windows registry, under the key");
    out += "\n    " + registry_key() + "\n\n" + wrap("in one value per radio:") + "\n";
    for (const radio::PresetValue& value : radio::preset_values) {
        out += "    " + std::string(value.name) + "   the " + value.radio + "'s standby\n";
    }
    out += "\n" + wrap("To clear them, so that each radio starts again on its default standby, "
                       "close the simulator and either:");
    out += item("-", "double-click " + package.clear_file +
                         " in this package and answer Yes: it removes these values and "
                         "nothing else; or");
    out += item("-", "start the registry editor (Start, Run, regedit), open " + registry_steps() +
                         ", select these values and press Delete.");
    out += "\n" + wrap("Older registry editors may not remove values through a file: when the "
                       "values are still there after the first way, use the second. The key " +
                       registry_key_name() +
                       " may also hold settings of other gauges of the same maker; when it "
                       "holds nothing else, you may delete the key itself as well.");
    return out;
}

std::string uninstalling(const Package& package) {
    std::string out = wrap("Close the simulator, then:");
    out += item("1.", "Take the gauges' lines out of every panel.cfg you added them to (or "
                      "put back the copy you kept).");
    out += item("2.", "Delete from the simulator's Gauges folder:") +
           file_list(all_module_files(package), 7);
    int step = 3;
    if (!package.sounds.empty()) {
        out += item(std::to_string(step++) + ".", "Delete from the simulator's Sound folder:") +
               file_list(sound_files(package), 7);
    }
    if (keeps_settings(package)) {
        out += item(std::to_string(step) + ".",
                    "Clear the radios' standby frequencies from the registry, as above.");
    }
    return out;
}

} // namespace

Module read_module(const std::string& file, const Json& report) {
    if (report["linkage"].is_null()) {
        throw GuideError("not a gauge module: no Linkage export");
    }
    Module module{.file = file,
                  .gauges = {},
                  .keeps_settings = imports_from(report, "ADVAPI32.dll", "Reg"),
                  .plays_sounds = imports_from(report, "FSSound.dll", "")};
    for (const Json& header : report["linkage"]["gauges"]) {
        module.gauges.push_back(read_gauge(report, header));
    }
    if (module.gauges.empty()) {
        throw GuideError("the module has no gauges");
    }
    return module;
}

std::string guide_text(const Package& package) {
    size_t gauges = 0;
    std::vector<std::string> contents;
    for (const Module& module : package.modules) {
        gauges += module.gauges.size();
    }
    contents.push_back(std::to_string(package.modules.size()) + " gauge modules (.gau files) " +
                       "with " + std::to_string(gauges) + " gauges");
    if (!package.sounds.empty()) {
        contents.push_back("their sounds (.wav files, in the folder Sound)");
    }
    contents.push_back("this guide (" + package.guide_file + ")");
    std::vector<Section> sections = {{"Installing", installing(package)},
                                     {"Placing the gauges on a panel", placing(package)}};
    if (keeps_settings(package)) {
        contents.push_back(package.clear_file + ", which clears the radios' settings");
        sections.push_back({"The radios' standby frequencies", radios(package)});
    }
    sections.push_back({"Uninstalling", uninstalling(package)});

    std::string out = heading("Cockpit gauges " + package.version + " for the simulator", '=');
    out += wrap("This package holds " + join(contents) +
                ". The gauges run where the simulator runs: on a Pentium or later, under "
                "Windows 95, 98, ME, NT 4.0 or 2000.");
    for (size_t i = 0; i < sections.size(); ++i) {
        out += "\n" + heading(std::to_string(i + 1) + ". " + sections[i].title, '-') +
               sections[i].body;
    }
    return with_crlf(out);
}

std::string clear_registry_text() {
    std::string out = "REGEDIT4\n\n[" + registry_key() + "]\n";
    for (const radio::PresetValue& value : radio::preset_values) {
        out += "\"" + std::string(value.name) + "\"=-\n";
    }
    return with_crlf(out + "\n");
}

} // namespace guide

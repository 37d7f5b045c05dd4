// The pilot's guide of the win32 package and the registry file that clears
// the radios' standbys, made from gauge-inspect's reports of the packaged
// modules: their gauge names and natural sizes, and what they import.
// Both texts have Windows line ends (CR LF), as the editors of the
// simulator's Windows expect.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "inspect.h"

namespace guide {

// What makes a module unfit for the guide, in one line.
struct GuideError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A gauge at its natural size: its root bitmap's width and height.
struct Gauge {
    std::string name;
    int64_t width;
    int64_t height;
};

// What the guide says of one module file.
struct Module {
    std::string file; // "lamps.gau"
    std::vector<Gauge> gauges;
    bool keeps_settings; // imports the registry calls from ADVAPI32.dll
    bool plays_sounds;   // imports the simulator's sound library, FSSound.dll
};

// The module `file` (its name in the package) as gauge-inspect's `report`
// shows it. Throws GuideError when a gauge can't be written as a panel.cfg
// line: no name, a name with ',' or ';', or no root bitmap to size it by.
Module read_module(const std::string& file, const inspect::Json& report);

// Everything the package holds.
struct Package {
    std::string version;
    std::vector<Module> modules;     // in the order the guide lists them
    std::vector<std::string> sounds; // package paths: "Sound/zel_omi_click.wav"
    std::string guide_file;          // "README.txt"
    std::string clear_file;          // "ClearRadios.reg"
};

// The guide: what the package holds, where each file goes, a panel.cfg line
// for every gauge, the radios' registry values and how to clear them, and how
// to uninstall.
std::string guide_text(const Package& package);

// A registry file that removes the radios' values, for the registry editor.
std::string clear_registry_text();

} // namespace guide

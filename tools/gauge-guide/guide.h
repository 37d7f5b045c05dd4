// The pilot's guide of the win32 package and the setup information file that
// clears the radios' standbys, made from gauge-inspect's reports of the
// packaged modules (their gauge names and natural sizes, the fonts their
// readouts ask for, what they import) and from each module folder's text on
// how its gauges are worked.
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
    std::vector<std::string> fonts; // the readouts' fonts, each once, in tree order
    bool keeps_settings;            // imports the registry calls from ADVAPI32.dll
    bool plays_sounds;              // imports the simulator's sound library, FSSound.dll
    // How a pilot works the gauges: paragraphs apart by an empty line, a line
    // starting with "- " a list item (its further lines belong to it). Modules
    // with the same text are described together.
    std::string pilot_text;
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
    std::string clear_file;          // "ClearRadios.inf"
};

// The guide: what the package holds, how to unpack it, where each file goes
// and which fonts the readouts ask for, a panel.cfg line for every gauge,
// how the gauges are worked, the radios' registry values, how to clear them
// and what their error boxes mean, and how to uninstall.
std::string guide_text(const Package& package);

// A setup information file (.inf) whose DefaultInstall section removes the
// radios' values and nothing else: Windows 95 to 2000 run it from the file's
// Install command. `file` is its own name, for its comment.
std::string clear_registry_text(const std::string& file);

} // namespace guide

// Panel definitions in the simulator's own panel.cfg form: [WindowNN]
// sections whose gaugeNN=module!gauge, x, y[, w[, h]] lines place gauges.
#pragma once

#include <string>
#include <vector>

namespace host {

// One gauge line of a panel.
struct PanelEntry {
    std::string module; // file name without extension
    std::string gauge;  // gauge name as in the module's Linkage
    int x = 0, y = 0;
    int width = 0, height = 0; // 0 = the gauge's default
    int line = 0;
};

struct Panel {
    std::string path;
    std::vector<PanelEntry> entries; // in file order
};

// Reads a panel file; false with "FILE:LINE: what is wrong" in `error`.
bool read_panel(const std::string& path, Panel& panel, std::string& error);

// The module file for a panel entry: beside the panel first, then in each
// directory of `search` in order. Empty when none exists.
std::string find_module(const Panel& panel, const std::string& module,
                        const std::vector<std::string>& search);

// One gauge to place: its module file and its panel line.
struct Placement {
    std::string module_file;
    PanelEntry entry;
};

// Reads a panel and finds every entry's module (find_module); false with
// "FILE:LINE: what is wrong" in `error`.
bool resolve_panel(const std::string& path, const std::vector<std::string>& search,
                   std::vector<Placement>& placements, std::string& error);

// The file suffix of modules for this build of the host: ".so", or ".gau" as
// the simulator names them on Windows.
const char* module_suffix();

} // namespace host

// Panel definitions in the simulator's own panel.cfg form: [WindowNN]
// sections whose gaugeNN=module!gauge, x, y[, w[, h[, parameters]]] lines
// place gauges, with the window's file= or file_1024= (background bitmap), size_mm= and
// visible= keys and the titles of [Window Titles]. Every other section and
// key ([Views], [Default View], [Color], position=, ident=, ...) is not the
// host's concern; the gauges of [VCockpitNN] sections (the 3-D cockpit's
// surfaces) are not drawn.
#pragma once

#include "platform/ascii.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// One gauge line of a panel.
struct PanelEntry {
    // The module's file name without extension, as written; it may name a
    // subfolder of the module folders ("LVLD\nav2").
    std::string module;
    std::string gauge; // gauge name as in the module's Linkage
    int x = 0, y = 0;
    int width = 0, height = 0; // 0 (or an empty field) = the gauge's default
    // The fields after the height, as written ("2", "CP"; empty for none):
    // the gauge's parameters, which modules of this era do not read. When
    // they are one whole number (decimal or 0x-hex, 32 bits) it is passed as
    // the install parameter; else that is 0.
    std::string parameters;
    std::optional<int32_t> install_parameter; // the parameters as a number
    int line = 0;
    size_t window = 0; // index into Panel::windows
    // Why the line gives no place for its gauge (no module!gauge, no
    // position, a field that is no number); empty when it does.
    std::string problem;
};

// One [WindowNN] section: a panel window with its own coordinates.
struct PanelWindow {
    std::string section; // "Window00", as written
    std::string title;   // from [Window Titles]; the section name when it has none
    bool visible = true; // visible=0: hidden until the pilot opens it
    // size_mm=W,H: the window's coordinate space (0 = not given; a single
    // number gives the width only).
    int size_x = 0, size_y = 0;
    // file= as written, else file_1024= (the picture for large screens);
    // empty for none.
    std::string background;
    // The background bitmap's file beside the panel (empty when it is not
    // there), its bytes (a .bmp file) and size in pixels.
    std::string background_file;
    std::shared_ptr<const std::vector<uint8_t>> background_bmp;
    int background_width = 0, background_height = 0;
    int line = 0;
};

struct Panel {
    std::string path;
    std::vector<PanelWindow> windows; // in file order; entries refer to them
    std::vector<PanelEntry> entries;  // in file order
    // The [VCockpitNN] sections: their count, the first one's line and how
    // many gauge lines they hold (not read further: the host draws no 3-D
    // cockpit).
    int vcockpit_sections = 0, vcockpit_line = 0, vcockpit_gauges = 0;
};

// One line of a panel file as the reader sees it. A "//" starts a comment
// anywhere; a line starting with ';' is a comment too. A UTF-8 byte-order
// mark before the first line is passed over.
struct PanelLine {
    int number = 0; // from 1
    // blank: empty or a comment; bad: a '[' without its ']'; other: no
    // key=value (the reader passes over it).
    enum class Kind { blank, section, bad, key, other } kind = Kind::blank;
    std::string section;    // the section the line is in (a header: its own name)
    std::string key, value; // a key line's, trimmed
    // Where `value` lies in the line's bytes (before any comment): an editor
    // replaces just that.
    size_t value_at = 0, value_end = 0;
};

// Calls `visit` with each line of a panel file's text, in order, until it
// returns false. Lines end at '\n'; a '\r' before it is blank space.
void scan_panel(std::string_view text, const std::function<bool(const PanelLine&)>& visit);

// Section and key names, compared without ASCII case as the simulator does.
using platform::equal_nocase;
bool is_window_section(std::string_view name);   // "Window03"
bool is_vcockpit_section(std::string_view name); // "VCockpit01"
bool is_titles_section(std::string_view name);   // "Window Titles"
bool is_gauge_key(std::string_view key);         // "gauge00"

// Reads a panel file; false with "FILE:LINE: what is wrong" in `error`.
bool read_panel(const std::string& path, Panel& panel, std::string& error);
// The same for a panel file's text, as if read from `path`.
bool read_panel_text(const std::string& path, std::string_view text, Panel& panel,
                     std::string& error);
// A whole file's bytes; false when it can't be read.
bool read_file_bytes(const std::string& path, std::string& bytes);

// The files a panel entry's module name may stand for, in the host's module
// search order: beside the panel, then each directory of `search`. The name
// is matched without ASCII case, as on Windows, and may name a subfolder of
// those directories ("LVLD\nav2", "LVLD/nav2"), its
// folders matched without case too; a name that would leave them (an
// absolute path, a drive, "." or ".." or an empty part) names no file.
struct ModuleFiles {
    std::string file; // the one used: the first directory's; empty for none
    // The files of that name in later directories, not used.
    std::vector<std::string> others;
    // Set when the first directory that has the name has it more than once
    // ("'a.so' and 'A.so'"): no file is used then.
    std::string ambiguity;
    bool escapes = false; // the name leaves the module directories
};
ModuleFiles find_module_files(const Panel& panel, const std::string& module,
                              const std::vector<std::string>& search);
// The file find_module_files uses, empty when none (`ambiguity` says why,
// when several match).
std::string find_module(const Panel& panel, const std::string& module,
                        const std::vector<std::string>& search, std::string& ambiguity);

// The file `name` in `dir`: the exact name, else the one name there that
// equals it ignoring ASCII case (panels written on Windows name their files
// in any case). Empty when there is none, or when several names match
// without case: `ambiguity` names them then ("'a' and 'A'").
std::string find_file_nocase(const std::string& dir, const std::string& name,
                             std::string& ambiguity);

// One gauge to place: its panel line, its module file, and why it can't be
// placed as it stands ("FILE:LINE: what", empty when it can): the line gives
// no place for it, or its module file is not found or ambiguous.
struct Placement {
    std::string module_file;
    PanelEntry entry;
    std::string problem;
};

// A panel read with everything it names looked up: each entry's module
// (find_module) and each window's background bitmap.
struct ResolvedPanel {
    Panel panel;
    std::vector<Placement> placements; // in file order
};

// Reads a panel, finds every entry's module and loads each window's
// background bitmap beside the panel. A line that can't be placed, or whose
// module is not found, says why in its placement's `problem` (placing
// decides what that means). In `warnings`, a line each: a background that is
// missing or no bitmap (left out), the parameters of a line that places its
// gauge (ignored), a module found in several directories (the first used), a
// panel whose only gauge sections are [VCockpitNN] ones. False with "FILE:LINE: what is wrong"
// in `error` when the panel can't be read.
bool resolve_panel(const std::string& path, const std::vector<std::string>& search,
                   ResolvedPanel& resolved, std::vector<std::string>& warnings, std::string& error);
// The same for a panel file's text, as if read from `path` (backgrounds and
// modules are looked for beside it).
bool resolve_panel_text(const std::string& path, std::string_view text,
                        const std::vector<std::string>& search, ResolvedPanel& resolved,
                        std::vector<std::string>& warnings, std::string& error);

// The file suffix of modules for this build of the host: ".so", or ".gau" as
// the simulator names them on Windows.
const char* module_suffix();

} // namespace host

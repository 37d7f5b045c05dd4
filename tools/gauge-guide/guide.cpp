/*
 * Turns inspection reports of gauge modules into the package's plain-text guide, and writes the
 * text of the file that clears the radios' registry values. read_module comes first, once for each
 * module: it takes names, sizes, fonts and two flags from the JSON, and raises GuideError when a
 * gauge can't be described. guide_text then works from the filled Package alone, asking one
 * function for the body of each chapter and numbering the chapters as it joins them. Bodies are
 * built with bare "\n" and get their "\r\n" in one pass at the end. The keeps_settings flag
 * governs the standby chapter and the uninstall step that refers back to it, so both appear or
 * neither does.
 */
#include "guide.h"

#include <algorithm>
#include <cctype>
#include <limits>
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
    // An empty prefix accepts a symbol without a name as well; with a prefix, nameless symbols are
    // passed over. A DLL listed with no symbols does not count as imported from.
    return std::ranges::any_of(report["imports"], [&](const Json& entry) {
        return platform::equal_nocase(entry["dll"].get<std::string>(), dll) &&
               std::ranges::any_of(entry["symbols"], [&](const Json& symbol) {
                   return prefix.empty() || (symbol.contains("name") &&
                                             symbol["name"].get<std::string>().starts_with(prefix));
               });
    });
}

// A gauge's size is that of the bitmap its root element shows, found by matching the root's
// image_id to a bitmap's id. The first match is taken, and bitmaps without an id are skipped.
Gauge read_gauge(const Json& report, const Json& header) {
    if (header["name"].is_null()) {
        throw GuideError("a gauge has no name");
    }
    const std::string name = header["name"];
    // The panel line separates its fields with commas, so a comma in the name would end the name
    // early and shift the numbers after it.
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
    // The id is dumped as JSON because it need not be a string.
    throw GuideError("gauge \"" + name + "\": its root element's bitmap " +
                     root["image_id"].dump() + " is not among the module's bitmaps");
}

// Adds to `fonts` every font name under `node` (the readouts' "font_name")
// that is not there yet.
void collect_fonts(const Json& node, std::vector<std::string>& fonts) {
    // Walks objects and arrays to the bottom; other values end the recursion. A "font_name" that
    // is not a string is walked like any other value and adds nothing. Fonts stay in the order
    // they were first met.
    if (node.is_object()) {
        for (const auto& [key, value] : node.items()) {
            if (key == "font_name" && value.is_string()) {
                const std::string font = value;
                if (std::ranges::find(fonts, font) == fonts.end()) {
                    fonts.push_back(font);
                }
            } else {
                collect_fonts(value, fonts);
            }
        }
    } else if (node.is_array()) {
        for (const Json& element : node) {
            collect_fonts(element, fonts);
        }
    }
}

// Lines of at most 72 columns from the words of `text`, the first starting
// with `first`, the others with `rest`; a word longer than a line stands alone.
std::string wrap(std::string_view text, std::string_view first = "", std::string_view rest = "") {
    // Words are split at white space, so line breaks and runs of spaces in `text` are lost. The
    // result ends with a newline even when there are no words.
    constexpr size_t columns = 72;
    std::istringstream words{std::string(text)};
    std::string out;
    std::string line(first);
    // Tells whether the line holds a word yet. The line's own length can't, since it may already
    // hold the indent.
    bool empty = true;
    for (std::string word; words >> word;) {
        // The 1 is the space before the word: after 66 columns a word of 5 letters just fits (72),
        // and one of 6 starts a new line.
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
    // The further lines are indented by the marker's whole width: 4 columns for "-", 5 for "2.".
    const std::string first = "  " + std::string(marker) + " ";
    return wrap(text, first, std::string(first.size(), ' '));
}

// "a", "a and b", "a, b and c".
std::string join(const std::vector<std::string>& names) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        // The first name is tested before the last, so that a single name, which is both, gets no
        // " and ".
        out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    }
    return out;
}

std::string heading(std::string_view title, char underline) {
    // The underline has one character for each byte of the title, so it matches the title's length
    // for ASCII titles.
    return std::string(title) + "\n" + std::string(title.size(), underline) + "\n\n";
}

// The section's body follows its numbered heading.
struct Section {
    // Held without its number, which depends on the chapters that are present.
    std::string title;
    std::string body;
};

// The files of the modules for which `has` holds.
template <typename Predicate>
std::vector<std::string> module_files(const Package& package, Predicate has) {
    // The files keep the package's order, and so do the lists and sentences made from them.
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
        // Without a slash find_last_of gives npos, and npos + 1 is 0, so the whole name is kept.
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
    // Cuts at the last dot: "Hyd.press_2.gau" becomes "Hyd.press_2".
    return file.substr(0, file.rfind('.'));
}

// Expects bare "\n" line ends and must be applied once: an existing "\r\n" would come out as
// "\r\r\n".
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
    // The search starts from the front each time; it ends because the text put in holds no
    // backslash.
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

// A file's name as a tool that knows only DOS names writes it: eight
// characters, a dot and three, in capitals ("oil_temp_left.gau" ->
// "OIL_TEMP.GAU").
std::string dos_name(const std::string& file) {
    const size_t dot = file.rfind('.');
    // The cut takes the first 8 characters before the last dot, other dots included:
    // "Hyd.press_2.gau" gives "HYD.PRES.GAU". The name is expected to have an extension.
    std::string name = file.substr(0, std::min<size_t>(dot, 8)) + "." + file.substr(dot + 1, 3);
    std::ranges::transform(name, name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return name;
}

// Why the package must be unpacked with long names: the modules whose DOS
// names would be one, and those whose names have more than one dot.
std::string unpacking(const Package& package) {
    std::vector<std::string> clashes;
    std::vector<std::string> seen;
    for (const Module& module : package.modules) {
        const std::string short_name = dos_name(module.file);
        // Each short name is dealt with at its first module, so that two clashing files are
        // reported as one clash and not twice.
        if (std::ranges::find(seen, short_name) != seen.end()) {
            continue;
        }
        seen.push_back(short_name);
        const std::vector<std::string> same =
            module_files(package, [&](const Module& m) { return dos_name(m.file) == short_name; });
        // The list includes the module itself, so a lone entry is no clash. With oil_temp_left.gau
        // and oil_temp_right.gau it has two, both OIL_TEMP.GAU.
        if (same.size() > 1) {
            clashes.push_back(join(same) + " would all become " + short_name);
        }
    }
    // One dot belongs to the extension, so a second one is what counts.
    const std::vector<std::string> dotted =
        module_files(package, [](const Module& m) { return std::ranges::count(m.file, '.') > 1; });
    // Each sentence added starts with a space, because it follows the full stop of the fixed text
    // below.
    std::string why;
    if (!clashes.empty()) {
        why += " " + join(clashes) + ", each file written over the one before.";
    }
    if (!dotted.empty()) {
        why += " " + join(dotted) + (dotted.size() == 1 ? " has" : " have") +
               " two dots in its name, which such a tool can't keep.";
    }
    return wrap("Unpack this package with a tool that keeps long file names, and check that "
                "the names below are exactly those in the Gauges folder: the simulator finds "
                "a module by its whole name. A tool that knows only DOS names (eight "
                "characters, a dot and three more) cuts them short." +
                why);
}

// Which fonts the readouts ask for, and what a missing one looks like.
std::string fonts(const Package& package) {
    std::vector<std::string> all;
    for (const Module& module : package.modules) {
        for (const std::string& font : module.fonts) {
            if (std::ranges::find(all, font) == all.end()) {
                all.push_back(font);
            }
        }
    }
    // With no fonts the chapter gets nothing, not even the empty line that otherwise comes first,
    // so installing can append the result unconditionally.
    if (all.empty()) {
        return "";
    }
    std::vector<std::string> uses;
    for (const std::string& font : all) {
        // Each font is followed by the modules that ask for it, as in "Arial" (a.gau and b.gau).
        uses.push_back("\"" + font + "\" (" +
                       join(module_files(package,
                                         [&](const Module& m) {
                                             return std::ranges::find(m.fonts, font) !=
                                                    m.fonts.end();
                                         })) +
                       ")");
    }
    return "\n" + wrap("The readouts are drawn by Windows in the fonts " + join(uses) +
                       ". Fonts, in the Control Panel, shows whether they are installed, and its "
                       "File menu's Install New Font installs one. Without a font, Windows draws "
                       "that readout in the closest font it has: the figures still show, but in "
                       "another face and size, and may not fit their window.");
}

std::string installing(const Package& package) {
    // Which modules play sounds comes from their imports, and the list of sound files from the
    // package. The two are tested separately, so either paragraph may appear without the other.
    const std::vector<std::string> sounding =
        module_files(package, [](const Module& m) { return m.plays_sounds; });
    std::string out =
        unpacking(package) + "\n" +
        wrap("Close the simulator. In its main folder, the one that holds the simulator's "
             "program, are the folders Gauges and Sound.");
    // File names are listed one a line outside wrap, which would run them together.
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
    return out + fonts(package);
}

std::string placing(const Package& package) {
    std::string out =
        wrap("An aircraft's panel is described by the file panel.cfg in the aircraft's "
             "Panel folder; keep a copy of it before you change it. Each gauge is placed "
             "by a line in one of its [WindowNN] sections:");
    // Added outside wrap, which would drop its indent and could break it.
    out += "\n    gaugeNN=module!gauge name, x, y, width, height\n\n";
    out += wrap("x and y are where the gauge's top left corner lies in the window and width "
                "and height its size, in the units of the window's size_mm line: the pixels "
                "of its background bitmap when size_mm is the bitmap's size, as it usually "
                "is. NN goes on from the window's own lines: when its last line is gauge07, "
                "the first you add is gauge08, the next gauge09, and so on, leaving no number "
                "out (the simulator may stop reading a window's gauges at a missing number).");
    out += "\n" + wrap("Give each gauge one line only, in one window: a module serves one of "
                       "each of its gauges, not a second one in another line or window (the "
                       "radios in the main panel and again in a pop-up radio stack).");
    // Where each gauge goes in a window of the time's smallest screens (640 x
    // 480), `gap` pixels apart: a module's gauges side by side as one block
    // (the lamps beside their test switch) where they fit in the width, the
    // blocks tallest first, each as high up as it fits and then as far left
    // (on the window's outline from above, column by column).
    constexpr int64_t window_width = 640;
    constexpr int64_t gap = 10; // pixels between two gauges, across and down
    struct Placed {
        // Blocks are placed by height, not in list order; this number lets the lines be put back
        // in order afterwards.
        size_t order; // the gauge's place in the guide's list
        const Module* module;
        const Gauge* gauge;
        int64_t x;
        int64_t y;
    };
    struct Block {
        size_t order; // its first gauge's
        const Module* module;
        // These point into the package, which must stay unchanged while the blocks are in use.
        std::vector<const Gauge*> gauges;
        int64_t width;
        int64_t height;
    };
    std::vector<Block> blocks;
    size_t order = 0;
    for (const Module& module : package.modules) {
        // Starting at -gap cancels the gap added after the last gauge: widths 100 and 50 give -10
        // + 110 + 60 = 160.
        int64_t span = -gap; // the module's gauges side by side
        for (const Gauge& gauge : module.gauges) {
            span += gauge.width + gap;
        }
        for (const Gauge& gauge : module.gauges) {
            // A module that fits in one row opens a block at its first gauge only; a wider one
            // opens a block for each gauge. Either way a block exists before blocks.back() is
            // used.
            if (span > window_width || &gauge == &module.gauges.front()) {
                blocks.push_back(
                    {.order = order, .module = &module, .gauges = {}, .width = -gap, .height = 0});
            }
            Block& block = blocks.back();
            block.gauges.push_back(&gauge);
            block.width += gauge.width + gap;
            block.height = std::max(block.height, gauge.height);
            ++order;
        }
    }
    // The sort is stable, so blocks of equal height keep the package's order and the same package
    // gives the same layout.
    std::ranges::stable_sort(blocks, std::greater{}, &Block::height);
    // Blocks are placed with the gap on their right included, so the outline is one gap wider than
    // the window. A block of 640 takes 650 columns and just fits.
    const int64_t columns = window_width + gap;
    std::vector<int64_t> outline(columns, 0); // each column's first free y, the gap below included
    std::vector<Placed> placed;
    int64_t height = 0;
    for (const Block& block : blocks) {
        // A gauge wider than the window is cut to the outline's width. Otherwise no x would be
        // tried, at_y would keep its starting value, and the fill below would run past the
        // outline.
        const int64_t width = std::min(block.width + gap, columns);
        int64_t at_x = 0;
        int64_t at_y = std::numeric_limits<int64_t>::max();
        for (int64_t x = 0; x + width <= columns; ++x) {
            // A block can go no higher than the lowest-reaching column it covers. After a block of
            // 300 x 200 at the corner, columns 0 to 309 stand at 210; one of 200 x 100 then finds
            // y 0 at x 310, and one of 400 x 50 has to go to (0, 210).
            const int64_t y = *std::max_element(outline.begin() + x, outline.begin() + x + width);
            // Strictly less, so the leftmost of equally high places is kept.
            if (y < at_y) {
                at_x = x;
                at_y = y;
            }
        }
        // All the covered columns are raised to one level, so a hollow left above the block is not
        // filled later.
        std::fill(outline.begin() + at_x, outline.begin() + at_x + width,
                  at_y + block.height + gap);
        int64_t x = at_x;
        // A block's gauges follow one another in the guide's list, so counting on from its first
        // one gives each its place.
        size_t next = block.order;
        for (const Gauge* gauge : block.gauges) {
            placed.push_back(
                {.order = next++, .module = block.module, .gauge = gauge, .x = x, .y = at_y});
            x += gauge->width + gap;
            // The gap below is not counted, so the window ends at the bottom of the lowest gauge.
            height = std::max(height, at_y + gauge->height);
        }
    }
    // Back to the order of the package. The loop below relies on it: it writes a module's heading
    // when the module changes, so a module's gauges must come together.
    std::ranges::sort(placed, {}, &Placed::order);
    out += "\n" + wrap("The lines below show each gauge at its natural size, the size of its "
                       "picture (another width and height scale it). They are numbered for a "
                       "window of their own and place the gauges beside and below one another, "
                       "a module's gauges together in a row, so that pasted together into a "
                       "window of size_mm=" +
                       std::to_string(window_width) + "," + std::to_string(height) +
                       " (with a background bitmap of " + std::to_string(window_width) + " x " +
                       std::to_string(height) +
                       " pixels) they show every gauge. Change x and y to put a gauge where "
                       "you want it, and NN as said above, and copy each line without the "
                       "spaces in front of it.");
    int number = 0;
    const Module* last = nullptr;
    for (const Placed& at : placed) {
        if (at.module != last) {
            const size_t count = at.module->gauges.size();
            out += "\n" + at.module->file + " (" + std::to_string(count) +
                   (count == 1 ? " gauge" : " gauges") + ")\n";
            last = at.module;
        }
        // Numbers are padded to two digits, gauge09 and then gauge10, and run on from module to
        // module because the lines share one window.
        const std::string line_name = (number < 10 ? "gauge0" : "gauge") + std::to_string(number);
        ++number;
        out += "  \"" + at.gauge->name + "\", " + std::to_string(at.gauge->width) + " x " +
               std::to_string(at.gauge->height) + " pixels:\n    " + line_name + "=" +
               module_name(at.module->file) + "!" + at.gauge->name + ", " + std::to_string(at.x) +
               ", " + std::to_string(at.y) + ", " + std::to_string(at.gauge->width) + ", " +
               std::to_string(at.gauge->height) + "\n";
    }
    return out;
}

// A pilot text as the guide writes it: each paragraph wrapped, each "- "
// line starting a list item.
std::string pilot_paragraphs(const std::string& text) {
    std::string out;
    std::string block;
    bool in_item = false;
    // Writes the paragraph or item gathered so far and starts an empty one. It reads in_item, so
    // it must be called before in_item changes for the next block.
    const auto flush = [&] {
        if (!block.empty()) {
            out += in_item ? item("-", block) : wrap(block);
        }
        block.clear();
    };
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // getline leaves the "\r" of a "\r\n" line end. With it an empty line would not be seen as
        // empty, and two paragraphs would run together.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.find_first_not_of(' ') == std::string::npos) {
            flush();
            // Several empty lines give one, and those at the start give none.
            if (!out.empty() && !out.ends_with("\n\n")) {
                out += "\n";
            }
            in_item = false;
        } else if (line.starts_with("- ")) {
            flush();
            block = line.substr(2);
            in_item = true;
        } else {
            // A line without "- " continues the open block, so an item goes on over further lines
            // until an empty line or the next item.
            block += " " + line;
        }
    }
    flush();
    // The text is left with a single newline at its end, so that the caller decides on the space
    // between modules.
    while (out.ends_with("\n\n")) { // empty lines at the text's end
        out.pop_back();
    }
    return out;
}

// Each module's pilot text, under the names of its file and gauges; modules
// of one text together.
std::string working(const Package& package) {
    std::string out;
    std::vector<std::string> done;
    for (const Module& module : package.modules) {
        // Modules are grouped by exactly equal text at the first that has it; the later ones are
        // skipped here because their names are already in that heading.
        if (std::ranges::find(done, module.pilot_text) != done.end()) {
            continue;
        }
        done.push_back(module.pilot_text);
        const auto same_text = [&](const Module& m) { return m.pilot_text == module.pilot_text; };
        std::vector<std::string> gauges;
        for (const Module& other : package.modules) {
            if (same_text(other)) {
                for (const Gauge& gauge : other.gauges) {
                    gauges.push_back("\"" + gauge.name + "\"");
                }
            }
        }
        // The heading lists the files and then the gauges of the whole group: a.gau and b.gau:
        // "A", "B" and "C".
        out += (out.empty() ? "" : "\n") +
               wrap(join(module_files(package, same_text)) + ": " + join(gauges)) + "\n" +
               pilot_paragraphs(module.pilot_text);
    }
    return out;
}

// One such module in the package is enough.
bool keeps_settings(const Package& package) {
    return std::ranges::any_of(package.modules, &Module::keeps_settings);
}

std::string radios(const Package& package) {
    const std::vector<std::string> keeping =
        module_files(package, [](const Module& m) { return m.keeps_settings; });
    // Stands for both the radios and the boxes in the text below, which takes each module that
    // keeps settings as one radio.
    const std::string count = std::to_string(keeping.size());
    std::string out =
        wrap(join(keeping) + " keep their standby frequencies from one flight to the next " +
             "in the Windows registry, under the key");
    out += "\n    " + registry_key() + "\n\n" + wrap("in one value per radio:") + "\n";
    // Lists the whole table, whichever radios the package holds. clear_registry_text goes through
    // the same table, so the guide and the clearing file name the same values.
    for (const radio::PresetValue& value : radio::preset_values) {
        out += "    " + std::string(value.name) + "   the " + value.radio + "'s standby\n";
    }
    out += "\n" + wrap("To clear them, so that each radio starts again on its default standby, "
                       "close the simulator and either:");
    out += item("-", "right-click " + package.clear_file +
                         " in this package and choose Install: it removes these values and "
                         "nothing else, and makes no key where there is none; or");
    out += item("-", "start the registry editor (Start, Run, regedit), open " + registry_steps() +
                         ", select these values and press Delete.");
    out += "\n" + wrap("The key " + registry_key_name() +
                       " may also hold settings of other gauges of the same maker; when it "
                       "holds nothing else, you may delete the key itself as well.");
    // The caption and messages come from the radio code's own constants, so that the guide quotes
    // the boxes' wording.
    out +=
        "\n" + wrap(std::string("When Windows refuses the radios their key (a user who may not "
                                "change it, on Windows NT or 2000, or a damaged registry), each "
                                "radio on the panel shows a box \"") +
                    radio::preset_error_caption + "\" saying \"" + radio::preset_load_error +
                    "\" as the panel loads, and one saying \"" + radio::preset_save_error +
                    "\" as it closes (when the simulator ends, or another aircraft or panel is "
                    "chosen): with the " +
                    count + " radios of this package on the panel, " + count +
                    " boxes at load and " + count +
                    " at shut-down. Press OK in each. The radios then work, but start from their "
                    "default standbys, and what you tune is not kept for the next flight. In "
                    "full-screen mode a box may stay hidden behind the simulator, which then "
                    "seems to stop until it is answered: Alt+Tab brings it to the front.");
    out += "\n" + wrap("To mend it, let your user change the key: on Windows NT or 2000 start "
                       "regedt32 (Start, Run, regedt32), select " +
                       registry_key() +
                       " and give your user Full Control under Security, Permissions, or ask "
                       "the machine's administrator to. Windows 95, 98 and ME let every user "
                       "change every key: there the boxes point to a damaged registry, which "
                       "the registry checker of Windows 98 and ME mends (Start, Run, "
                       "scanregw).");
    return out;
}

std::string uninstalling(const Package& package) {
    std::string out = wrap("Close the simulator, then:");
    out += item("1.", "Take the gauges' lines out of every panel.cfg you added them to, and "
                      "number a window's lines after them on without a gap (or put back the "
                      "copy you kept).");
    out += item("2.", "Delete from the simulator's Gauges folder:") +
           file_list(all_module_files(package), 7);
    // Steps 1 and 2 are fixed. Clearing the registry is step 4 when there are sounds to delete and
    // step 3 when there are none.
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
    // A file without the export has a null "linkage"; this is tested first because the fonts and
    // gauges are read from under it.
    if (report["linkage"].is_null()) {
        throw GuideError("not a gauge module: no Linkage export");
    }
    // Both flags are inferred from imports: any name starting with "Reg" from ADVAPI32.dll counts
    // as keeping settings, whichever key it is used for, and any symbol from FSSound.dll as
    // playing sounds. The pilot text is left empty here.
    Module module{.file = file,
                  .gauges = {},
                  .fonts = {},
                  .keeps_settings = imports_from(report, "ADVAPI32.dll", "Reg"),
                  .plays_sounds = imports_from(report, "FSSound.dll", ""),
                  .pilot_text = {}};
    collect_fonts(report["linkage"], module.fonts);
    for (const Json& header : report["linkage"]["gauges"]) {
        // A GuideError from one gauge leaves this function, so no module comes back with some of
        // its gauges left out.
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
                                     {"Placing the gauges on a panel", placing(package)},
                                     {"Working the gauges", working(package)}};
    // The standby chapter has to come before Uninstalling, whose last step refers to it with "as
    // above".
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
        // Numbered by position, so the chapters count on without a gap when the standby chapter is
        // absent.
        out += "\n" + heading(std::to_string(i + 1) + ". " + sections[i].title, '-') +
               sections[i].body;
    }
    return with_crlf(out);
}

// Builds a Windows setup (.inf) file. Install runs [DefaultInstall], whose DelReg entry must name
// the last section exactly. `file` appears only in the comment at the top.
std::string clear_registry_text(const std::string& file) {
    std::string out = "; " + file + ": removes the radios' standby frequencies from the\n" +
                      "; registry, the values below and nothing else. Right-click it and choose\n" +
                      "; Install.\n\n[Version]\nSignature=\"$CHICAGO$\"\n\n" +
                      "[DefaultInstall]\nDelReg=Radios.Standbys\n\n[Radios.Standbys]\n";
    for (const radio::PresetValue& value : radio::preset_values) {
        // The value's name limits the deletion to that value; a line with the key alone would
        // delete the key and everything in it.
        out += "HKCU,\"" + std::string(radio::preset_key) + "\",\"" + value.name + "\"\n";
    }
    return with_crlf(out);
}

} // namespace guide

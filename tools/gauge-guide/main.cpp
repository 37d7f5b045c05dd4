// gauge-guide: writes the pilot's guide of the win32 package and the setup
// information file that clears the radios' standbys, from the modules
// themselves as gauge-inspect reads them and from each one's pilot text.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "guide.h"

namespace {

// The whole of the file at `path`; false, with a message, when it can't be read.
bool read_file(const std::string& path, std::string& text) {
    // Binary mode matters on Windows, where text mode would turn CR LF into LF and stop at a 0x1A
    // byte, cutting a module short.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << "gauge-guide: " << path << ": cannot open\n";
        return false;
    }
    // Replaces whatever `text` held. The stream buffer iterators take every byte, white space and
    // zeros included; an empty file gives an empty string and still counts as read.
    text.assign(std::istreambuf_iterator<char>(in), {});
    if (in.bad()) {
        std::cerr << "gauge-guide: " << path << ": cannot read\n";
        return false;
    }
    return true;
}

// Writes `text` to `path` as it is; false, with a message, when it can't.
bool write_file(const std::string& path, const std::string& text) {
    // Opening empties a file already at `path`. Binary mode keeps the text's own CR LF from
    // becoming CR CR LF on Windows.
    std::ofstream out(path, std::ios::binary);
    out << text;
    // Closing flushes what is still buffered, so the one test below catches a failed open, a
    // failed write and a disk that fills up at the last moment.
    out.close();
    if (!out) {
        std::cerr << "gauge-guide: " << path << ": cannot write\n";
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Writes the pilot's guide of the win32 package: where each file goes in the\n"
                 "simulator's folders, a panel.cfg line for every gauge at its natural size\n"
                 "(its root bitmap's), the registry values the radios keep and how to clear\n"
                 "them, how each gauge is worked (from its --pilot text), and how to\n"
                 "uninstall. The modules are read as gauge-inspect reads them, without\n"
                 "running them. Also writes the setup information file (.inf) the guide\n"
                 "names for clearing the radios' values. Both have Windows line ends.",
                 "gauge-guide"};
    app.footer("Exit status: 0 on success; 1 when a module cannot be read, is malformed or has a\n"
               "gauge that a panel.cfg line can't name or size, or an output can't be written,\n"
               "with a one-line message on stderr.\n\n"
               "Example:\n"
               "  gauge-guide --version 0.1 --guide README.txt --clear ClearRadios.inf \\\n"
               "      --sound Sound/click.wav --pilot lamps/pilot.txt lamps.gau");
    // The options below are bound to these variables by reference and filled during the parse;
    // `version` and `sounds` go straight into the package.
    guide::Package package;
    std::string guide_path;
    std::string clear_path;
    std::vector<std::string> modules;
    std::vector<std::string> pilot_texts;
    app.add_option("--version", package.version, "the package's version")->required();
    app.add_option("--guide", guide_path, "the guide to write (a .txt file)")->required();
    app.add_option("--clear", clear_path, "the setup information file to write (a .inf file)")
        ->required();
    app.add_option("--sound", package.sounds,
                   "a wave file of the package, as its path in the package (Sound/NAME.wav); "
                   "repeatable")
        ->allow_extra_args(false);
    // Without allow_extra_args(false) a vector option goes on taking arguments: in `--pilot
    // lamps/pilot.txt lamps.gau` it would swallow the module as a second text.
    app.add_option("--pilot", pilot_texts,
                   "the text saying how a pilot works a module's gauges, one per MODULE in "
                   "their order (modules with the same text are described together)")
        ->allow_extra_args(false);
    app.add_option("MODULE", modules, "the package's module files (.gau), in the guide's order")
        ->required();
    // Returns from main on a bad command line or after printing the help, so the code below can
    // count on the required options.
    CLI11_PARSE(app, argc, argv);
    // Texts and modules are paired by index alone, so this must come before the loop reads
    // pilot_texts[i].
    if (pilot_texts.size() != modules.size()) {
        std::cerr << "gauge-guide: " << modules.size() << " modules but " << pilot_texts.size()
                  << " --pilot texts: give one for each module, in their order\n";
        return 1;
    }
    package.guide_file = std::filesystem::path(guide_path).filename().string();
    package.clear_file = std::filesystem::path(clear_path).filename().string();

    for (size_t i = 0; i < modules.size(); ++i) {
        const std::string& path = modules[i];
        std::string file;
        if (!read_file(path, file)) {
            return 1;
        }
        // A char may be signed; the conversion to uint8_t wraps modulo 256, so -112 becomes 0x90
        // again.
        const std::vector<uint8_t> bytes(file.begin(), file.end());
        // GuideError is a runtime_error, so a gauge unfit for a panel.cfg line ends here too,
        // reported under its module's path.
        try {
            package.modules.push_back(guide::read_module(
                std::filesystem::path(path).filename().string(), inspect::inspect_module(bytes)));
        } catch (const std::runtime_error& error) {
            std::cerr << "gauge-guide: " << path << ": " << error.what() << "\n";
            return 1;
        }
        // back() is the module just added, so this has to follow the push_back.
        if (!read_file(pilot_texts[i], package.modules.back().pilot_text)) {
            return 1;
        }
    }
    // Both files are written only after every module and text has been read, so an error above
    // leaves existing outputs untouched. If the guide fails, the second file isn't attempted; if
    // the second fails, the new guide stays.
    return write_file(guide_path, guide::guide_text(package)) &&
                   write_file(clear_path, guide::clear_registry_text(package.clear_file))
               ? 0
               : 1;
}

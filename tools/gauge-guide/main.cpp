// gauge-guide: writes the pilot's guide of the win32 package and the registry
// file that clears the radios' standbys, from the modules themselves as
// gauge-inspect reads them.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "guide.h"

namespace {

// Writes `text` to `path` as it is; false, with a message, when it can't.
bool write_file(const std::string& path, const std::string& text) {
    // Binary mode writes the CR LF already in the text unchanged. On Windows a text-mode stream
    // would expand each LF again, giving CR CR LF.
    std::ofstream out(path, std::ios::binary);
    out << text;
    // Closing before the test flushes the buffer, so a failure that only shows at the final write,
    // such as a full disk, is caught too. A failed open also ends up here, since the stream's
    // error state persists.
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
                 "them, and how to uninstall. The modules are read as gauge-inspect reads\n"
                 "them, without running them. Also writes the registry file the guide names\n"
                 "for clearing the radios' values. Both have Windows line ends.",
                 "gauge-guide"};
    app.footer("Exit status: 0 on success; 1 when a module cannot be read, is malformed or has a\n"
               "gauge that a panel.cfg line can't name or size, or an output can't be written,\n"
               "with a one-line message on stderr.\n\n"
               "Example:\n"
               "  gauge-guide --version 0.1 --guide README.txt --clear ClearRadios.reg \\\n"
               "      --sound Sound/zel_omi_click.wav dist/win32/*.gau");
    guide::Package package;
    std::string guide_path;
    std::string clear_path;
    std::vector<std::string> modules;
    app.add_option("--version", package.version, "the package's version")->required();
    app.add_option("--guide", guide_path, "the guide to write (a .txt file)")->required();
    app.add_option("--clear", clear_path, "the registry file to write (a .reg file)")->required();
    // One value per --sound: a vector option would otherwise go on taking arguments and swallow
    // the module paths that follow it.
    app.add_option("--sound", package.sounds,
                   "a wave file of the package, as its path in the package (Sound/NAME.wav); "
                   "repeatable")
        ->allow_extra_args(false);
    app.add_option("MODULE", modules, "the package's module files (.gau), in the guide's order")
        ->required();
    // On --help or a bad command line this macro returns from main with CLI11's own exit code, so
    // the code below runs with all required options set.
    CLI11_PARSE(app, argc, argv);
    package.guide_file = std::filesystem::path(guide_path).filename().string();
    package.clear_file = std::filesystem::path(clear_path).filename().string();

    // The first module that fails ends the run, before either output file is touched.
    for (const std::string& path : modules) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::cerr << "gauge-guide: " << path << ": cannot open\n";
            return 1;
        }
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        try {
            package.modules.push_back(guide::read_module(
                std::filesystem::path(path).filename().string(), inspect::inspect_module(bytes)));
        } catch (const std::runtime_error& error) {
            std::cerr << "gauge-guide: " << path << ": " << error.what() << "\n";
            return 1;
        }
    }
    // The guide is written first, and && stops there if that fails, so the registry file is then
    // not attempted. If only the second write fails, the new guide stays on disk.
    return write_file(guide_path, guide::guide_text(package)) &&
                   write_file(clear_path, guide::clear_registry_text())
               ? 0
               : 1;
}

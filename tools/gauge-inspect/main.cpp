// gauge-inspect: reads a gauge module file without loading or running it and
// prints what it exports, imports and holds.
#include <CLI/CLI.hpp>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "inspect.h"

// Parses the options, reads the whole file into memory, builds the report and prints it in one of
// three forms. Failures to open or read a module give one line on stderr and status 1.
int main(int argc, char** argv) {
    CLI::App app{
        "Reads a gauge module (a 32-bit PE32 .gau, or a 64-bit PE32+ build) without loading or\n"
        "running it, and prints its exports, imports (DLL and symbol name or ordinal), bitmap\n"
        "resources (id, width, height, bits per pixel) and the gauge records reached through\n"
        "its Linkage export: module id, each gauge header (version, name, size, which routines\n"
        "are set), each element tree (kind, image id, position, pivot, draw flags, failures,\n"
        "needle, string and icon fields, children) and each mouse map.",
        "gauge-inspect"};
    // The exit statuses promised here are the return values below, so the two must change
    // together.
    app.footer(
        "Records are read in the 32-bit layout for PE32 files and the natural 64-bit layout for\n"
        "PE32+. A version-610 header does not carry its mouse map; gauge-inspect then reports\n"
        "the map that the gauge's install routine refers to, if it finds one, or \"not in\n"
        "header\".\n\n"
        "--expected writes a module's first expected-records file (<module>.expected.json\n"
        "beside its source) from its win32 build: its bitmaps and ImportTable and Linkage\n"
        "records, every field, with ids, flags and colours in hex. Read it against the\n"
        "module's source before keeping it: the artifact test then holds the module to it.\n\n"
        "Exit status: 0 on success; 1 when the file cannot be read or is malformed (truncated,\n"
        "bad signature, sections or pointers outside the image, a cycle in an element's\n"
        "children, a name without its NUL), with a one-line message on stderr.\n\n"
        "Examples:\n"
        "  gauge-inspect dist/win32/MODULE.gau\n"
        "  gauge-inspect --json dist/win32/MODULE.gau > MODULE.json\n"
        "  gauge-inspect --expected dist/win32/MODULE.gau > "
        "gauges/FOLDER/MODULE.expected.json");
    std::string path;
    bool json = false;
    bool expected = false;
    app.add_option("MODULE", path, "the module file (.gau or .dll)")->required();
    // The pointer is kept so that --expected can name this flag in excludes(); giving both is then
    // a usage error found during parsing.
    CLI::Option* json_flag =
        app.add_flag("--json", json, "print the report as JSON instead of text");
    app.add_flag("--expected", expected,
                 "print the module's expected records (a win32 build) as its "
                 "<module>.expected.json")
        ->excludes(json_flag);
    // The macro returns from main on a usage error, and also after --help. The three variables
    // above hold the user's choices only past this point.
    CLI11_PARSE(app, argc, argv);

    // Binary mode matters on Windows, where text mode would turn CR LF into LF and shift the
    // offsets that the headers give.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << "gauge-inspect: " << path << ": cannot open\n";
        return 1;
    }
    // The empty braces are the end-of-stream iterator. PeImage reads these bytes in place, so they
    // must stay alive while the report is built.
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    try {
        const inspect::Json report = inspect::inspect_module(bytes);
        // Tested before anything is written, so output redirected to a file stays empty when a
        // PE32+ file is refused.
        if (expected && report["format"] != "PE32") {
            std::cerr << "gauge-inspect: " << path << ": a " << report["format"].get<std::string>()
                      << " file; --expected reads a module's win32 build (PE32)\n";
            return 1;
        }
        // --expected is looked at first, then --json, and text is the default. dump(2) indents by
        // two spaces and ends without a newline, so one is added.
        std::cout << (expected ? inspect::expected_records_file(report)
                      : json   ? report.dump(2) + "\n"
                               : inspect::describe(report));
    } catch (const inspect::InspectError& error) {
        std::cerr << "gauge-inspect: " << path << ": " << error.what() << "\n";
        return 1;
    }
    return 0;
}

// Reads a module's .rc file and writes a C++ source holding every BITMAP
// resource as bytes, plus the GaugeResources table that native builds export
// in place of PE resources. The .rc stays the one list of a module's bitmaps.
//
//   rc_embed MODULE.rc OUT.cpp
#include "tools/rc_file.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: rc_embed MODULE.rc OUT.cpp\n";
        return 2;
    }
    const std::optional<std::vector<rc::RcBitmap>> rc_bitmaps = rc::read_rc_bitmaps(argv[1]);
    if (!rc_bitmaps) {
        std::cerr << "rc_embed: cannot read " << argv[1] << "\n";
        return 1;
    }
    const std::vector<rc::RcBitmap>& entries = *rc_bitmaps;
    std::ostringstream out;
    out << "// Generated from " << argv[1] << " by rc_embed; do not edit.\n"
        << "#include \"framework/resources.h\"\n\nnamespace {\n";
    for (size_t i = 0; i < entries.size(); ++i) {
        std::ifstream bmp(entries[i].path, std::ios::binary);
        if (!bmp) {
            // The module folder's art tool output, not yet drawn.
            std::cerr << argv[1] << ": cannot read bitmap " << entries[i].path
                      << "\nDraw the folder's bitmaps with the art tool (its art.cpp), from the "
                         "source tree: scripts/build.sh native art && build/native/bin/art .\n";
            return 1;
        }
        const std::string bytes((std::istreambuf_iterator<char>(bmp)), {});
        out << "const unsigned char resource_" << i << "[] = {";
        for (size_t b = 0; b < bytes.size(); ++b) {
            out << (b % 24 == 0 ? "\n    " : " ")
                << static_cast<unsigned>(static_cast<unsigned char>(bytes[b])) << ",";
        }
        out << "\n};\n";
    }
    out << "} // namespace\n\nextern \"C\" GAUGE_VISIBLE const gauge::ModuleResource "
           "GaugeResources[] = {\n";
    for (size_t i = 0; i < entries.size(); ++i) {
        out << "    {.id = " << entries[i].id << ", .bytes = resource_" << i
            << ", .size = sizeof resource_" << i << "},\n";
    }
    out << "    {.id = 0, .bytes = nullptr, .size = 0},\n};\n";
    std::ofstream file(argv[2]);
    file << out.str();
    return file ? 0 : 1;
}

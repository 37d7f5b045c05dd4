// art: draws every module's bitmaps and writes them as .bmp files.
//
//   art OUT_ROOT                 writes OUT_ROOT/gauges/<module>/art/*.bmp
//   art OUT_ROOT --sheet FILE    also lays them all out, four times enlarged,
//                                in one PNG to look at
//
// The output is the same bytes on every run; the committed art is this
// tool's output for the source root.
#include "host/render/dib.h"
#include "host/render/png.h"
#include "tools/art/modules.h"

#include <CLI/CLI.hpp>

#include <fstream>
#include <iostream>
#include <iterator>

namespace {

// The written bitmaps, decoded as the host reads them, side by side.
void write_sheet(const std::filesystem::path& root,
                 const std::vector<std::filesystem::path>& written, const std::string& sheet_path) {
    std::vector<render::Surface> images;
    std::vector<render::SheetCell> cells;
    for (const std::filesystem::path& path : written) {
        std::ifstream file(root / path, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
        images.push_back(render::decode_dib(bytes, false));
        cells.push_back({images.back().get(), path.parent_path().parent_path().filename().string() +
                                                  "/" + path.filename().string()});
    }
    render::write_png(render::contact_sheet(cells, 6, 4).get(), sheet_path);
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app("Draws every gauge module's bitmaps as .bmp files.");
    std::string root;
    std::string sheet;
    app.add_option("OUT_ROOT", root, "root under which gauges/<module>/art/ are written")
        ->required();
    app.add_option("--sheet", sheet, "also write a PNG contact sheet of all bitmaps");
    CLI11_PARSE(app, argc, argv);
    try {
        const std::vector<std::filesystem::path> written = art::write_art(root);
        for (const std::filesystem::path& path : written) {
            std::cout << path.string() << "\n";
        }
        if (!sheet.empty()) {
            write_sheet(root, written, sheet);
        }
    } catch (const std::exception& error) {
        std::cerr << "art: " << error.what() << "\n";
        return 1;
    }
    return 0;
}

// The art of every module: per module a table of its bitmaps, each with its
// file, size, depth and drawing routine. Resource ids stay in the module's
// .rc, which names the files.
#pragma once

#include "tools/art/bmp_writer.h"

#include <cairo.h>
#include <filesystem>
#include <span>
#include <vector>

namespace art {

// One bitmap of a module.
struct ArtBitmap {
    const char* file; // under gauges/<module>/art/
    int width;
    int height;
    Depth depth;
    void (*draw)(cairo_t* cr); // draws over black, in the bitmap's pixels
};

// A module's folder under gauges/ and its bitmaps.
struct ArtModule {
    const char* name;
    std::span<const ArtBitmap> bitmaps;
};

// The tables of the modules, one in each module's art source.
extern const ArtModule wheel_lever_art;
extern const ArtModule corvane_adf_art;
extern const ArtModule flaps_art;
extern const ArtModule fuel_flow_art;
extern const ArtModule wren_br_art;
extern const ArtModule corvane_com_art;
extern const ArtModule corvane_nav_art;
extern const ArtModule zel_somi_art;

// Every module the tool draws.
std::span<const ArtModule* const> art_modules();

// The bitmap drawn and encoded as .bmp bytes.
std::vector<uint8_t> render_bitmap(const ArtBitmap& bitmap);

// Where a bitmap goes, relative to the output root: gauges/<module>/art/<file>.
std::filesystem::path art_path(const ArtModule& module, const ArtBitmap& bitmap);

// Writes every bitmap of every module under `root`, making folders as
// needed, and returns the paths written relative to it. Throws
// std::runtime_error when a file cannot be written.
std::vector<std::filesystem::path> write_art(const std::filesystem::path& root);

} // namespace art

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

// Each module folder's art source (gauges/<folder>/art.cpp) defines the
// folder's table as `extern const ArtModule <folder>_art`, every character of
// the folder name that is not a letter or digit written as '_' (folder
// Hyd.press_2: Hyd_press_2_art); the build lists them (art_modules.cpp,
// generated).

// Every module folder the tool draws, in the order gauges/CMakeLists.txt
// lists them.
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

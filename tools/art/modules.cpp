/*
 * Draws each module's bitmaps with cairo, encodes them at their own depth and writes them under
 * the output root. write_art drives the work in table order and joins art_path's relative path to
 * the root only for file access, so the returned paths stay independent of the root.
 */
#include "tools/art/modules.h"

#include "host/render/surface.h"

#include <fstream>
#include <stdexcept>

namespace art {

std::vector<uint8_t> render_bitmap(const ArtBitmap& bitmap) {
    const render::Surface image = render::make_surface(bitmap.width, bitmap.height);
    {
        // The context lives only in this block, so it is released before encode_bmp reads the
        // surface.
        const render::Context cr = render::make_context(image.get());
        cairo_set_source_rgb(cr.get(), 0, 0, 0);
        cairo_paint(cr.get());
        bitmap.draw(cr.get());
    }
    return encode_bmp(image.get(), bitmap.depth);
}

std::filesystem::path art_path(const ArtModule& module, const ArtBitmap& bitmap) {
    return std::filesystem::path("gauges") / module.name / "art" / bitmap.file;
}

std::vector<std::filesystem::path> write_art(const std::filesystem::path& root) {
    std::vector<std::filesystem::path> written;
    for (const ArtModule* module : art_modules()) {
        for (const ArtBitmap& bitmap : module->bitmaps) {
            const std::filesystem::path path = art_path(*module, bitmap);
            std::filesystem::create_directories((root / path).parent_path());
            const std::vector<uint8_t> bytes = render_bitmap(bitmap);
            std::ofstream file(root / path, std::ios::binary);
            file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            // Flushing brings a failed open or write to light before the path is listed.
            if (!file.flush()) {
                throw std::runtime_error("art: cannot write " + (root / path).string());
            }
            written.push_back(path);
        }
    }
    return written;
}

} // namespace art

// Owning handles for cairo objects, so images and contexts are released on
// every path.
#pragma once

#include <cairo.h>
#include <memory>

namespace render {

// Releases a cairo image surface.
struct SurfaceRelease {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};

// Releases a cairo drawing context.
struct ContextRelease {
    void operator()(cairo_t* context) const { cairo_destroy(context); }
};

using Surface = std::unique_ptr<cairo_surface_t, SurfaceRelease>;
using Context = std::unique_ptr<cairo_t, ContextRelease>;

// A new ARGB image, fully transparent.
inline Surface make_surface(int width, int height) {
    return Surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
}

// A drawing context on `surface`.
inline Context make_context(cairo_surface_t* surface) {
    return Context(cairo_create(surface));
}

} // namespace render

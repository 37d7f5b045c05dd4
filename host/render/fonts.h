// Font faces for text boxes, by the Windows face name and weight a string
// element asks for. Faces that are not installed get a substitute, so the
// readouts of every gauge render on a stock Linux machine.
#pragma once

#include <cairo.h>
#include <cstdint>
#include <string>
#include <string_view>

namespace render {

// The face chosen for a request.
struct ResolvedFont {
    std::string family;      // the installed family that is used
    bool substituted;        // the requested face is not installed
    cairo_font_face_t* face; // shared; lives as long as the process
};

// Finds the installed face named `face_name` at Windows weight `weight`
// (400 normal, 700 bold; 0 means normal). When it is missing:
//   "Glass Gauge" -> "DSEG7 Classic" (a seven-segment face),
//   "Tahoma"      -> "DejaVu Sans",
//   anything else -> "DejaVu Sans",
// keeping the weight. Results are cached; safe to call from any thread.
const ResolvedFont& resolve_font(std::string_view face_name, int32_t weight);

} // namespace render

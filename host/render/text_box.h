// The host-rendered text of string elements: a box filled with the back
// colour and a single line of antialiased text, some characters of which may
// be highlighted (the selected digits of a radio).
#pragma once

#include <cairo.h>
#include <cstdint>
#include <span>
#include <string_view>

namespace render {

// Characters first to last, inclusive, counted from 0.
struct CharRange {
    int32_t first;
    int32_t last;
};

// The Windows text-format bits a box honours; the gauges use 0x25
// (centred both ways, single line). Text is always drawn on one line.
enum TextFormat : uint32_t {
    format_center = 0x1, // else left
    format_right = 0x2,
    format_vcenter = 0x4, // else top
    format_bottom = 0x8,
    format_single_line = 0x20,
};

// A string element's box, as its record gives it.
struct TextBox {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    uint32_t text_color; // colour words 0x00BBGGRR
    uint32_t back_color;
    uint32_t highlight_color;
    std::string_view font_name; // Windows face, resolved by resolve_font
    int32_t font_weight;
    uint32_t text_format;
    int32_t max_chars;      // sizes the font, so the size does not change with the text
    bool transparent_black; // black_is_transparent(draw_flags): a black back is not painted
};

// Draws `text` (single-byte characters, read as cp1252) in `box`, clipped to
// it. The font's em is 0.8 of the box height, made smaller when the text or
// max_chars zeros would not fit the width. Characters inside any of
// `highlighted` are painted in the highlight colour, the rest in the text colour.
void draw_text_box(cairo_t* cr, const TextBox& box, std::string_view text,
                   std::span<const CharRange> highlighted);

} // namespace render

#include "host/render/text_box.h"

#include "host/core/ansi_text.h"

#include "host/render/color.h"
#include "host/render/fonts.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace render {

namespace {

constexpr double em_of_height = 0.8; // about what a Windows font of the box's height shows
constexpr double side_margin = 1.0;  // pixels kept free left and right when fitting

// Single-byte text (cp1252, as the modules write it) as UTF-8, and for each
// output byte the index of the character it belongs to. `space` stands for
// each ' ' (see draw_text_box).
std::string ansi_to_utf8(std::string_view text, char space, std::vector<int32_t>& char_of_byte) {
    std::string utf8;
    for (size_t i = 0; i < text.size(); ++i) {
        host::append_cp1252(utf8, static_cast<unsigned char>(text[i] == ' ' ? space : text[i]));
        char_of_byte.resize(utf8.size(), static_cast<int32_t>(i));
    }
    return utf8;
}

// Horizontal advance of UTF-8 text in the current font of `cr`.
double advance(cairo_t* cr, const std::string& utf8) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, utf8.c_str(), &extents);
    return extents.x_advance;
}

// Sets the font size from the box: 0.8 of its height, or less to fit the width.
void fit_font(cairo_t* cr, const TextBox& box, const std::string& utf8) {
    const double em = em_of_height * box.height;
    cairo_set_font_size(cr, em);
    const double widest =
        std::max(advance(cr, utf8), advance(cr, std::string(std::max(box.max_chars, 0), '0')));
    const double room = box.width - 2 * side_margin;
    if (widest > room && room > 0) {
        cairo_set_font_size(cr, em * room / widest);
    }
}

// Whether character `index` lies in one of the ranges.
bool in_ranges(std::span<const CharRange> ranges, int32_t index) {
    return std::ranges::any_of(
        ranges, [&](const CharRange& r) { return r.first <= index && index <= r.last; });
}

} // namespace

void draw_text_box(cairo_t* cr, const TextBox& box, std::string_view text,
                   std::span<const CharRange> highlighted) {
    cairo_save(cr);
    cairo_rectangle(cr, box.x, box.y, box.width, box.height);
    cairo_clip(cr);
    if (!(box.transparent_black && box.back_color == 0)) {
        set_source_color_word(cr, box.back_color);
        cairo_paint(cr);
    }

    const ResolvedFont& font = resolve_font(box.font_name, box.font_weight);
    cairo_set_font_face(cr, font.face);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);

    // DSEG7's space is a quarter of a digit wide, so a padded readout ("  9")
    // would sit mid-box and its digits jump sideways as it grows; its '!' is
    // a blank of a digit's width, as the segment font's space is.
    const char space = font.family.starts_with("DSEG7") ? '!' : ' ';
    std::vector<int32_t> char_of_byte;
    const std::string utf8 = ansi_to_utf8(text, space, char_of_byte);
    fit_font(cr, box, utf8);

    // Place the line as Windows does: its advance and its cell (ascent plus
    // descent) aligned in the box, on whole pixels.
    cairo_font_extents_t font_extents;
    cairo_font_extents(cr, &font_extents);
    const double width = advance(cr, utf8);
    const double cell = font_extents.ascent + font_extents.descent;
    double left = box.x;
    if (box.text_format & format_center) {
        left += (box.width - width) / 2;
    } else if (box.text_format & format_right) {
        left += box.width - width;
    }
    double top = box.y;
    if (box.text_format & format_vcenter) {
        top += (box.height - cell) / 2;
    } else if (box.text_format & format_bottom) {
        top += box.height - cell;
    }
    const double baseline = std::round(top + font_extents.ascent);
    left = std::round(left);

    cairo_glyph_t* glyphs = nullptr;
    int glyph_count = 0;
    cairo_text_cluster_t* clusters = nullptr;
    int cluster_count = 0;
    cairo_text_cluster_flags_t cluster_flags{};
    cairo_scaled_font_text_to_glyphs(cairo_get_scaled_font(cr), left, baseline, utf8.c_str(),
                                     static_cast<int>(utf8.size()), &glyphs, &glyph_count,
                                     &clusters, &cluster_count, &cluster_flags);
    // Each glyph takes the colour of the character its cluster starts with;
    // runs of one colour are shown together.
    std::vector<bool> glyph_highlighted;
    size_t byte = 0;
    for (int c = 0; c < cluster_count; ++c) {
        const bool lit = in_ranges(highlighted, char_of_byte[byte]);
        glyph_highlighted.insert(glyph_highlighted.end(), clusters[c].num_glyphs, lit);
        byte += clusters[c].num_bytes;
    }
    glyph_highlighted.resize(glyph_count, false);
    for (int start = 0; start < glyph_count;) {
        int end = start + 1;
        while (end < glyph_count && glyph_highlighted[end] == glyph_highlighted[start]) {
            ++end;
        }
        set_source_color_word(cr, glyph_highlighted[start] ? box.highlight_color : box.text_color);
        cairo_show_glyphs(cr, glyphs + start, end - start);
        start = end;
    }
    cairo_glyph_free(glyphs);
    cairo_text_cluster_free(clusters);
    cairo_restore(cr);
}

} // namespace render

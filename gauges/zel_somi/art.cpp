// zel_somi: the three marker-beacon lamps, dark and lit (blue outer, amber
// middle, white inner), each a square lens on black; and the lamp
// test switch: a metal collar on black, with its spring-loaded toggle bat
// down at rest and up while held. The lamps 24-bit, the bats 8-bit.
#include "tools/art/draw.h"
#include "tools/art/modules.h"

namespace art {

namespace {

// The lamp glass of each beacon.
constexpr Rgb outer_blue = rgb8(40, 110, 255);
constexpr Rgb middle_amber = rgb8(255, 170, 20);
constexpr Rgb inner_white = rgb8(235, 238, 242);

// A lit lamp is a 30 x 30 lens inside a 2-pixel black border, laid at (2, 2)
// over the dark one: the dark lens lies exactly under the lit one, so that
// lighting the lamp leaves none of the dark glass showing round it.
constexpr Box lit_lens = {.x = 2, .y = 2, .width = 30, .height = 30};
constexpr Point lit_position = {.x = 2, .y = 2};
constexpr Box dark_lens = {.x = lit_lens.x + lit_position.x,
                           .y = lit_lens.y + lit_position.y,
                           .width = lit_lens.width,
                           .height = lit_lens.height};

// Dark lamps show deep-tinted glass, so that a lit one stands out.
void draw_outer_dark(cairo_t* cr) {
    draw_lamp_lens(cr, dark_lens, mix(outer_blue, rgb8(0, 0, 0), 0.35), false, "O");
}
void draw_middle_dark(cairo_t* cr) {
    draw_lamp_lens(cr, dark_lens, mix(middle_amber, rgb8(0, 0, 0), 0.35), false, "M");
}
void draw_inner_dark(cairo_t* cr) {
    draw_lamp_lens(cr, dark_lens, rgb8(150, 152, 156), false, "I");
}
void draw_outer_lit(cairo_t* cr) {
    draw_lamp_lens(cr, lit_lens, outer_blue, true, "O");
}
void draw_middle_lit(cairo_t* cr) {
    draw_lamp_lens(cr, lit_lens, middle_amber, true, "M");
}
void draw_inner_lit(cairo_t* cr) {
    draw_lamp_lens(cr, lit_lens, inner_white, true, "I");
}

// Polished steel of the collar and the bat.
constexpr Shade chrome = {
    .base = rgb8(160, 163, 170), .light = rgb8(246, 247, 250), .dark = rgb8(66, 68, 74)};
// The switch's pivot on the mounting; the bats are laid at (20, 2) (rest)
// and (21, 1) (held), so their pivots are this point in their own pixels.
constexpr Point mounting_pivot = {.x = 29.5, .y = 30.5};
constexpr double bat_length = 20;

// 0x1008: the collar ring round the bat's bushing, with a nut in the middle.
void draw_mounting(cairo_t* cr) {
    draw_bezel(cr, mounting_pivot, 9, 20, chrome);
    circle_path(cr, mounting_pivot, 9);
    set_color(cr, rgb8(20, 20, 22));
    cairo_fill(cr);
    draw_knob(cr, mounting_pivot, 6, 6, chrome);
}

// 0x1007: the bat down, at rest.
void draw_switch_rest(cairo_t* cr) {
    draw_toggle_bat(cr, {mounting_pivot.x - 20, mounting_pivot.y - 2}, bat_length, false, chrome);
}

// 0x1006: the bat up, held.
void draw_switch_held(cairo_t* cr) {
    draw_toggle_bat(cr, {mounting_pivot.x - 21, mounting_pivot.y - 1}, bat_length, true, chrome);
}

const ArtBitmap bitmaps[] = {
    {.file = "outer_dark.bmp",
     .width = 34,
     .height = 34,
     .depth = Depth::rgb24,
     .draw = draw_outer_dark},
    {.file = "middle_dark.bmp",
     .width = 34,
     .height = 34,
     .depth = Depth::rgb24,
     .draw = draw_middle_dark},
    {.file = "inner_dark.bmp",
     .width = 34,
     .height = 34,
     .depth = Depth::rgb24,
     .draw = draw_inner_dark},
    {.file = "outer_lit.bmp",
     .width = 34,
     .height = 34,
     .depth = Depth::rgb24,
     .draw = draw_outer_lit},
    {.file = "middle_lit.bmp",
     .width = 34,
     .height = 34,
     .depth = Depth::rgb24,
     .draw = draw_middle_lit},
    {.file = "inner_lit.bmp",
     .width = 34,
     .height = 34,
     .depth = Depth::rgb24,
     .draw = draw_inner_lit},
    {.file = "switch_held.bmp",
     .width = 17,
     .height = 56,
     .depth = Depth::palette8,
     .draw = draw_switch_held},
    {.file = "switch_rest.bmp",
     .width = 18,
     .height = 56,
     .depth = Depth::palette8,
     .draw = draw_switch_rest},
    {.file = "switch_mounting.bmp",
     .width = 60,
     .height = 61,
     .depth = Depth::rgb24,
     .draw = draw_mounting},
};

} // namespace

extern const ArtModule zel_somi_art = {.name = "zel_somi", .bitmaps = bitmaps};

} // namespace art

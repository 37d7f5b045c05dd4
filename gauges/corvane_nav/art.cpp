// corvane_nav: the faces of the two NAV radios, lettered NAV 1 and NAV 2
// under the tuning knob, and their knobs pulled out, laid over the face's
// knob by the host. 8-bit; pure black shows the panel.
#include "tools/art/modules.h"
#include "tools/art/radio_face.h"

namespace art {

namespace {

using namespace radio_face;

// 0x1000 of corvane_nav1 and corvane_nav2.
void draw_nav1_face(cairo_t* cr) {
    draw_tuner_face(cr, "NAV 1");
}
void draw_nav2_face(cairo_t* cr) {
    draw_tuner_face(cr, "NAV 2");
}

// 0x2000 of each: the knob pulled out, with the edge of its lettering.
void draw_nav1_knob_pulled(cairo_t* cr) {
    draw_knob_pulled(cr, [](cairo_t* c) { draw_tuner_surround(c, "NAV 1"); });
}
void draw_nav2_knob_pulled(cairo_t* cr) {
    draw_knob_pulled(cr, [](cairo_t* c) { draw_tuner_surround(c, "NAV 2"); });
}

const ArtBitmap bitmaps[] = {
    {.file = "face_nav1.bmp",
     .width = 154,
     .height = 163,
     .depth = Depth::palette8,
     .draw = draw_nav1_face},
    {.file = "knob_pulled_nav1.bmp",
     .width = 62,
     .height = 62,
     .depth = Depth::palette8,
     .draw = draw_nav1_knob_pulled},
    {.file = "face_nav2.bmp",
     .width = 154,
     .height = 163,
     .depth = Depth::palette8,
     .draw = draw_nav2_face},
    {.file = "knob_pulled_nav2.bmp",
     .width = 62,
     .height = 62,
     .depth = Depth::palette8,
     .draw = draw_nav2_knob_pulled},
};

} // namespace

extern const ArtModule corvane_nav_art = {.name = "corvane_nav", .bitmaps = bitmaps};

} // namespace art

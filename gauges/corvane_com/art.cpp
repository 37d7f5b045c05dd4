// corvane_com: the COM radio's face, lettered COM under the tuning knob, and
// the knob pulled out (shown at 50 kHz spacing), laid over the face's knob by
// the host. 8-bit; pure black shows the panel.
#include "tools/art/modules.h"
#include "tools/art/radio_face.h"

namespace art {

namespace {

using namespace radio_face;

// 0x1000: the face.
void draw_com_face(cairo_t* cr) {
    draw_tuner_face(cr, "COM");
}

// 0x3000: the knob pulled out.
void draw_com_knob_pulled(cairo_t* cr) {
    draw_knob_pulled(cr, [](cairo_t* c) { draw_tuner_surround(c, "COM"); });
}

const ArtBitmap bitmaps[] = {
    {.file = "face.bmp",
     .width = 154,
     .height = 163,
     .depth = Depth::palette8,
     .draw = draw_com_face},
    {.file = "knob_pulled.bmp",
     .width = 55,
     .height = 56,
     .depth = Depth::palette8,
     .draw = draw_com_knob_pulled},
};

} // namespace

extern const ArtModule corvane_com_art = {.name = "corvane_com", .bitmaps = bitmaps};

} // namespace art

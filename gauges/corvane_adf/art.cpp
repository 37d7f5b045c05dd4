// corvane_adf: the ADF receiver's control head. A dark face with the display
// window that holds the host's two readouts, small marks at the digit
// buttons, the MEM button, the mode selector, the TEST button and the
// concentric tuning knob; and the knob with its inner part pulled out, laid
// over the face's knob by the host. 8-bit; pure black shows the panel.
#include "tools/art/modules.h"
#include "tools/art/radio_face.h"

namespace art {

namespace {

using namespace radio_face;

constexpr Point mem_centre = {.x = 132, .y = 40}; // its click area is 120, 30, 20 x 20
constexpr Point selector_centre = {.x = 34, .y = 130};
constexpr Point test_centre = {.x = 76, .y = 127};
// Centred on the buttons' columns (x 10, 25, 45, 65, 105, 18 wide) outside
// the readout boxes, which the host paints over: the active up buttons in
// the gap between the readouts, the standby up buttons under the standby
// readout, the standby down buttons below the window. The active down
// buttons lie under the standby readout (their last rows belong to the
// standby up buttons, listed after them) and go unmarked.
constexpr DigitMark digit_marks[] = {
    // Active hundreds, tens and units up.
    {.centre = {34, 44}, .up = true},
    {.centre = {54, 44}, .up = true},
    {.centre = {74, 44}, .up = true},
    // Standby thousands, hundreds, tens, units and tenths up.
    {.centre = {19, 74.5}, .up = true},
    {.centre = {34, 74.5}, .up = true},
    {.centre = {54, 74.5}, .up = true},
    {.centre = {74, 74.5}, .up = true},
    {.centre = {114, 74.5}, .up = true},
    // The same, down.
    {.centre = {19, 84}, .up = false},
    {.centre = {34, 84}, .up = false},
    {.centre = {54, 84}, .up = false},
    {.centre = {74, 84}, .up = false},
    {.centre = {114, 84}, .up = false},
};

// Spread so that the wide SD OFF stands above and right of ON, clear of it,
// and OFF clear of the plate's edge.
constexpr SelectorPosition selector_positions[] = {
    {.legend = "OFF", .angle_deg = -180},
    {.legend = "ON", .angle_deg = -140},
    {.legend = "SD OFF", .angle_deg = -70},
    {.legend = "STD", .angle_deg = -15},
};
constexpr int selector_setting = 1; // the pointer rests on ON

// 0x1000: the face.
void draw_face(cairo_t* cr) {
    draw_plate_with_glass(cr);
    for (const DigitMark& mark : digit_marks) {
        draw_digit_mark(cr, mark);
    }
    draw_label(cr, "ADF", {mem_centre.x + 3, 20}, 9, true, paint);
    draw_push_button(cr, mem_centre, 7);
    draw_label(cr, "MEM", {mem_centre.x, 55}, 7, true, paint);
    draw_selector(cr, selector_centre, selector_positions, selector_setting);
    draw_push_button(cr, test_centre, 5);
    draw_label(cr, "TEST", {test_centre.x, test_centre.y + 12}, 7, true, paint);
    draw_tuning_knob(cr, false);
    draw_label(cr, "CORVANE", {46, 154}, 8, true, paint);
}

// 0x3000: the knob pulled out, over the plate.
void draw_adf_knob_pulled(cairo_t* cr) {
    draw_knob_pulled(cr, draw_plate);
}

const ArtBitmap bitmaps[] = {
    {.file = "face.bmp", .width = 154, .height = 163, .depth = Depth::palette8, .draw = draw_face},
    {.file = "knob_pulled.bmp",
     .width = 60,
     .height = 54,
     .depth = Depth::palette8,
     .draw = draw_adf_knob_pulled},
};

} // namespace

extern const ArtModule corvane_adf_art = {.name = "corvane_adf", .bitmaps = bitmaps};

} // namespace art

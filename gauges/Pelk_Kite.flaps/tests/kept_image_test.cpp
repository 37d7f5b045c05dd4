// The flaps gauge shown at half size keeps its scaled picture between frames;
// drawn again after the flaps move it equals the panel drawn afresh.
#include "tests/render/panel_image_fixture.h"

#include <gtest/gtest.h>

namespace {

using FlapsDrawing = render_test::PanelImageTest;

TEST_F(FlapsDrawing, KeptScaledImageFollowsTheNeedle) {
    place(FLAPS_MODULE, "Pelk_Kite.flaps", 0, 0, 125, 150);
    host_.frame();
    EXPECT_TRUE(kept_panel_is_fresh()) << "the first frame";
    host_.tokens().set(329, 9000);
    host_.frame();
    EXPECT_TRUE(kept_panel_is_fresh()) << "the flap needle moved";
}

} // namespace

// The fuel flow gauge drawn again from the images kept from earlier frames
// equals it drawn afresh: its readout with the needle over it, and the
// readout's colour changing under a needle that stays.
#include "tests/render/panel_image_fixture.h"

#include <gtest/gtest.h>

namespace {

using FuelFlowDrawing = render_test::PanelImageTest;

TEST_F(FuelFlowDrawing, KeptImageFollowsReadoutAndNeedle) {
    const size_t fuel = place(FUEL_FLOW_MODULE, "Lark_fuel_flow", 0, 0);
    host_.tokens().set(138, 5);
    host_.frame();
    EXPECT_TRUE(kept_panel_is_fresh()) << "the first frame";
    host_.tokens().set(138, 35);
    host_.frame();
    EXPECT_TRUE(kept_panel_is_fresh()) << "a new flow: readout and needle";
    reinterpret_cast<gauge::StringElement&>(element(fuel, "0")).text_color = 0x0000FF;
    host_.frame();
    EXPECT_TRUE(kept_panel_is_fresh()) << "a readout's colour, its needle over it unchanged";
}

} // namespace

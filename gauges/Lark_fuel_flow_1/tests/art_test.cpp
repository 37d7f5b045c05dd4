// The fuel flow dial's pictures: the ids, sizes and depths its gauge relies on.
#include "tests/render/art_checks.h"

#include <gtest/gtest.h>

namespace {

TEST(FuelFlowArt, HasTheResourcesItsGaugeUses) {
    constexpr art_test::Resource resources[] = {
        {.id = 100, .width = 109, .height = 109, .bit_count = 8},
        {.id = 200, .width = 48, .height = 20, .bit_count = 8},
    };
    art_test::expect_resources(std::filesystem::path(GAUGE_FOLDER) / "Lark_fuel_flow_1.rc",
                               resources);
}

} // namespace

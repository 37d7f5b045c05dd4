// The flaps dial's pictures: the ids, sizes and depths its gauge relies on.
#include "tests/render/art_checks.h"

#include <gtest/gtest.h>

namespace {

TEST(FlapsArt, HasTheResourcesItsGaugeUses) {
    constexpr art_test::Resource resources[] = {
        {.id = 0x1000, .width = 250, .height = 300, .bit_count = 8},
        {.id = 0x2000, .width = 135, .height = 16, .bit_count = 24},
    };
    art_test::expect_resources(std::filesystem::path(GAUGE_FOLDER) / "Pelk_Kite.flaps.rc",
                               resources);
}

} // namespace

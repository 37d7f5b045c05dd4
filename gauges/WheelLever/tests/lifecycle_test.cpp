// The lever's lifecycle as a host calls it: the framework's standard bodies,
// with its mouse map scaled, registered and unregistered.
#include "tests/host/lifecycle_calls.h"

#include <gtest/gtest.h>

#include <string>

TEST(WheelLeverLifecycle, UsesTheStandardBodiesWithItsMap) {
    const std::string lever = "WheelLever by Stavemark";
    EXPECT_EQ(lifecycle_test::run_lifecycle(WHEEL_LEVER_MODULE, lever.c_str()),
              "query(" + lever + ") install(" + lever + ",7) install_mouse(" + lever +
                  ",35,20x10) register(" + lever + ") initialize(" + lever + ") update(" + lever +
                  ") generate(" + lever + ",1) draw(" + lever + ") unregister(" + lever +
                  ") kill(" + lever + ") ");
}

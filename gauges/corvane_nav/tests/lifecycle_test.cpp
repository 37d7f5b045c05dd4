// The NAV radios' lifecycle as the host calls it, as the COM's: each binds
// its token (NAV1 24, NAV2 27) before the preset's load, looks it up after
// the elements' update and saves before its mouse map is unregistered.
#include "tests/radio/radio_lifecycle.h"

#include <gtest/gtest.h>

TEST(NavLifecycle, PresetLoadAndSaveSitWhereEachRadioNeedsThem) {
    radio_test::check_lifecycle(
        {.path = NAV1_MODULE,
         .initialize = "initialize bind(24) reg_create reg_query reg_close ",
         .update = "update lookup(24) ",
         .kill = "reg_open reg_set reg_close unregister kill "});
    radio_test::check_lifecycle(
        {.path = NAV2_MODULE,
         .initialize = "initialize bind(27) reg_create reg_query reg_close ",
         .update = "update lookup(27) ",
         .kill = "reg_open reg_set reg_close unregister kill "});
}

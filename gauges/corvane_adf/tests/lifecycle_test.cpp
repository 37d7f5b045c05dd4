// The ADF's lifecycle as the host calls it: unlike the other radios it reads
// no token, loads its preset right after its elements' initialize and saves
// after they are killed.
#include "tests/radio/radio_lifecycle.h"

#include <gtest/gtest.h>

TEST(AdfLifecycle, PresetLoadAndSaveSitWhereTheRadioNeedsThem) {
    radio_test::check_lifecycle({.path = ADF_MODULE,
                                 .initialize = "initialize reg_create reg_query reg_close ",
                                 .update = "update ",
                                 .kill = "unregister kill reg_open reg_set reg_close "});
}

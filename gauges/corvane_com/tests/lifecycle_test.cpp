// The COM radio's lifecycle as the host calls it: it binds token 23 before
// the preset's load, looks it up after the elements' update and saves before
// its mouse map is unregistered.
#include "tests/radio/radio_lifecycle.h"

#include <gtest/gtest.h>

TEST(ComLifecycle, PresetLoadAndSaveSitWhereTheRadioNeedsThem) {
    radio_test::check_lifecycle(
        {.path = COM_MODULE,
         .initialize = "initialize bind(23) reg_create reg_query reg_close ",
         .update = "update lookup(23) ",
         .kill = "reg_open reg_set reg_close unregister kill "});
}

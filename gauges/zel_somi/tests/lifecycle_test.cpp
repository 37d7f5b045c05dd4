// The marker module's four gauges share one set of routines: whichever gauge
// they are called for, they work the first gauge's tree and no mouse map.
#include "tests/host/lifecycle_calls.h"

#include <gtest/gtest.h>

TEST(MarkersLifecycle, AllGaugesActOnTheInnerTree) {
    for (const char* name : {"inner", "middle", "outer", "omi_test"}) {
        EXPECT_EQ(lifecycle_test::run_lifecycle(MARKERS_MODULE, name),
                  "query(inner) install(inner,7) initialize(inner) update(inner) "
                  "generate(inner,1) draw(inner) kill(inner) ")
            << name;
    }
}

// The live panel's trace buffer: what a page gets when it asks for the
// records after the last one it saw, including after the buffer wrapped.
#include "host/web/trace_buffer.h"

#include <gtest/gtest.h>

namespace {

struct SinceCase {
    uint64_t since;
    uint64_t dropped;
    std::vector<std::string> records;
};

// Five records through a buffer of three: records 3, 4 and 5 are held.
TEST(TraceBuffer, GivesTheHeldRecordsAfterSinceAndCountsTheDropped) {
    web::TraceBuffer buffer(3);
    EXPECT_EQ(buffer.since(0).records.size(), 0u);
    for (const char* r : {"r1", "r2", "r3", "r4", "r5"}) {
        buffer.add(r);
    }
    const SinceCase cases[] = {
        {.since = 0, .dropped = 2, .records = {"r3", "r4", "r5"}},
        {.since = 1, .dropped = 1, .records = {"r3", "r4", "r5"}},
        {.since = 2, .dropped = 0, .records = {"r3", "r4", "r5"}},
        {.since = 4, .dropped = 0, .records = {"r5"}},
        {.since = 5, .dropped = 0, .records = {}},
        {.since = 9, .dropped = 0, .records = {}}, // a page ahead of a restarted server
    };
    for (const SinceCase& c : cases) {
        const web::TraceSlice slice = buffer.since(c.since);
        EXPECT_EQ(slice.last, 5u) << "since " << c.since;
        EXPECT_EQ(slice.dropped, c.dropped) << "since " << c.since;
        EXPECT_EQ(slice.records, c.records) << "since " << c.since;
    }
}

} // namespace

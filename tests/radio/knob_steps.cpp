// Presses of a radio's knob through the host core, each checked against the
// one event it must send.
#include "tests/radio/knob_steps.h"

#include "host/core/host.h"
#include "platform/host_hooks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace radio_test {

// Places the gauge once and replays the steps on that same host, so the state one press leaves in
// the radio carries into the next. Each step sets its tokens, runs a frame to deliver them,
// clicks, and compares the traced events with the one the step names.
void check_knob_steps(const char* path, const char* gauge, std::span<const KnobStep> steps) {
    platform::registry_use_memory();
    std::vector<host::TraceRecord> events;
    host::Host host(
        [&events](const host::TraceRecord& r) {
            if (r.type == "event") {
                events.push_back(r);
            }
        },
        nullptr);
    std::string error;
    ASSERT_TRUE(host.place(path, gauge, 0, 0, 0, 0, error)) << error;
    for (const KnobStep& step : steps) {
        for (const TokenValue& t : step.tokens) {
            if (t.token != 0) {
                host.tokens().set(t.token, t.value);
            }
        }
        host.frame();
        // Drops what the placement and the frame traced, so that the count below covers the click
        // alone.
        events.clear();
        host.click(0, step.at.x, step.at.y, host::MouseButton::left, 0);
        if (step.event_id == 0) {
            EXPECT_TRUE(events.empty()) << gauge << ", " << step.what;
            continue;
        }
        // Ends the whole run on a mismatch: events[0] is read next, and later steps build on this
        // one.
        ASSERT_EQ(events.size(), 1u) << gauge << ", " << step.what;
        EXPECT_EQ(std::get<int64_t>(*events[0].find("id")), step.event_id)
            << gauge << ", " << step.what;
        EXPECT_EQ(std::get<int64_t>(*events[0].find("arg")), step.arg)
            << std::hex << gauge << ", " << step.what << ": sent 0x"
            << std::get<int64_t>(*events[0].find("arg")) << ", not 0x" << step.arg;
    }
}

} // namespace radio_test

// The fuel flow indicator through the host core: the needle's limit written
// into its own record only, its angle from the seven-point calibration, the
// readout's three characters for every tenth it can show, and a readout that
// never writes past its buffer, however large the flow.
#include "host/core/host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

constexpr const char* gauge_name = "Lark_fuel_flow";

class FuelFlowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(host_.place(FUEL_FLOW_MODULE, gauge_name, 0, 0, 0, 0, error)) << error;
    }
    const host::ElementState& readout() { return *host_.element(0, "0"); }
    const host::ElementState& needle() { return *host_.element(0, "0.0"); }
    gauge::StringElement& readout_record() {
        return *reinterpret_cast<gauge::StringElement*>(readout().element);
    }
    gauge::NeedleElement& needle_record() {
        return *reinterpret_cast<gauge::NeedleElement*>(needle().element);
    }

    std::vector<host::TraceRecord> events_;
    host::Host host_{[this](const host::TraceRecord& r) {
                         if (r.type == "event") {
                             events_.push_back(r);
                         }
                     },
                     nullptr};
};

// Screen angles of the calibration's ends, as the host aims the needle from
// (54, 54): clockwise from the lower left over the top to a little below the
// right.
constexpr double angle_0 = 157.69379494509235;
constexpr double angle_2600 = 378.434948822922;

// The needle's record holds the flow limited to 0 ... 2600; the readout's
// record of the same token keeps the host's value and shows the unlimited
// tenth, three characters wide, or "---" when the tenth has four digits.
TEST_F(FuelFlowTest, NeedleAndReadoutForEachFlow) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double flow, needle_value, angle;
        const char* text;
    } cases[] = {
        {1234, 1234, 260.18513179963907, "123"}, // between the 1000 and 1500 points
        {5, 5, 158.12723210589564, "  0"},
        {99, 99, 166.2758507289976, "  9"},
        {2600, 2600, angle_2600, "260"},
        {3000, 2600, angle_2600, "300"},
        {-50, 0, angle_0, "  0"},
        {9999, 2600, angle_2600, "999"},
        {10000, 2600, angle_2600, "---"},
        {30000, 2600, angle_2600, "---"},
        {nan, 0, angle_0, "  0"},
    };
    for (const auto& c : cases) {
        host_.tokens().set(138, c.flow);
        for (int i = 0; i < 60; ++i) { // the needle swings at most 6 degrees a frame
            host_.frame();
        }
        EXPECT_EQ(needle_record().source.value.number, c.needle_value) << "flow " << c.flow;
        EXPECT_EQ(needle().value, c.needle_value) << "flow " << c.flow;
        EXPECT_NEAR(needle().angle_deg, c.angle, 1e-9) << "flow " << c.flow;
        EXPECT_EQ(readout().text, c.text) << "flow " << c.flow;
        const double readout_value = readout_record().sources[0].value.number;
        EXPECT_TRUE(readout_value == c.flow || (std::isnan(c.flow) && std::isnan(readout_value)))
            << "flow " << c.flow << ": the readout's record holds " << readout_value;
    }
}

// The needle swings towards a new flow 6 degrees an update.
TEST_F(FuelFlowTest, NeedleSwingsSixDegreesAnUpdate) {
    host_.tokens().set(138, 0);
    host_.frame();
    host_.tokens().set(138, 2600);
    host_.frame();
    EXPECT_NEAR(needle().angle_deg, angle_0 + 6, 1e-9);
    for (int i = 0; i < 36; ++i) {
        host_.frame();
    }
    EXPECT_NEAR(needle().angle_deg, angle_2600, 1e-9);
}

// The text callback called directly on a buffer of exactly max_chars + 1 (4)
// bytes followed by guard bytes: every flow leaves the guard intact and a
// terminated text of at most three characters. The return value is the
// limited tenth.
TEST_F(FuelFlowTest, TextNeverWritesPastItsBuffer) {
    gauge::StringElement& record = readout_record();
    ASSERT_EQ(record.max_chars, 3u);
    constexpr size_t buffer_size = 4, guard_size = 12;
    char bytes[buffer_size + guard_size];
    const struct {
        double flow, returned;
        const char* text;
    } cases[] = {
        {0, 0, "  0"},
        {1234, 123.4, "123"},
        {9999, 999.9, "999"},
        {10000, 1000, "---"},
        {25999, 2599.9, "---"},
        {30000, 2600, "---"},
        {-50, 0, "  0"},
        {1e300, 2600, "---"},
        {-1e300, 0, "  0"},
        {std::numeric_limits<double>::infinity(), 2600, "---"},
        {std::numeric_limits<double>::quiet_NaN(), 0, "  0"},
    };
    // The host's buffer comes back however the loop ends.
    struct Borrowed {
        gauge::StringElement& record;
        char* const host_buffer = record.text;
        ~Borrowed() { record.text = host_buffer; }
    } borrowed{record};
    record.text = bytes;
    for (const auto& c : cases) {
        std::memset(bytes, 0x5A, sizeof bytes);
        EXPECT_DOUBLE_EQ(record.text_callback(c.flow), c.returned) << "flow " << c.flow;
        for (size_t i = buffer_size; i < sizeof bytes; ++i) {
            ASSERT_EQ(bytes[i], 0x5A) << "flow " << c.flow << " wrote byte " << i;
        }
        // Terminated inside the buffer, so the comparison reads nothing past it.
        ASSERT_NE(std::memchr(bytes, '\0', buffer_size), nullptr) << "flow " << c.flow;
        EXPECT_STREQ(bytes, c.text) << "flow " << c.flow;
    }
}

// Every number the readout can show, against its digits written out another
// way: each whole tenth 0 ... 999 right-aligned in three characters, from
// both ends of the flows that give it; from a tenth of 1000 on, "---".
TEST_F(FuelFlowTest, ReadoutForEveryTenth) {
    gauge::StringElement& record = readout_record();
    for (int tenth = 0; tenth <= 999; ++tenth) {
        const std::string digits = std::to_string(tenth);
        const std::string expected = std::string(3 - digits.size(), ' ') + digits;
        for (const double flow : {tenth * 10.0, tenth * 10.0 + 9.99}) {
            record.text_callback(flow);
            ASSERT_STREQ(record.text, expected.c_str()) << "flow " << flow;
        }
    }
    record.text_callback(10000.0);
    EXPECT_STREQ(record.text, "---");
}

// The whole gauge shows tooltip 42003; no rectangle answers a click.
TEST_F(FuelFlowTest, TooltipOnlyNothingToClick) {
    for (const auto& [x, y] : {std::pair{0, 0}, {54, 54}, {108, 108}}) {
        const host::MouseHit hit = host_.hit(0, x, y);
        EXPECT_EQ(hit.rect, nullptr) << x << "," << y;
        EXPECT_EQ(hit.help_id, 42003u) << x << "," << y;
        host_.click(0, x, y, host::MouseButton::left, 0);
    }
    host_.frame();
    EXPECT_TRUE(events_.empty());
}

} // namespace

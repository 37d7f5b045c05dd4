// The stream's conversions and the recorded streams of a real FlightGear
// (the lines as it sent them, each after the second it came at).
#include "host/flightgear/stream.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using flightgear::Clock;
using flightgear::StreamState;

const flightgear::Aircraft& amphibian() {
    return *flightgear::find_aircraft("c172p-amphibious");
}

TEST(FlightGearConversions, RadioWords) {
    struct Case {
        double mhz;
        uint32_t word;
        double back; // radio_mhz(word)
    };
    const Case cases[] = {
        {.mhz = 118.7, .word = 0x1870, .back = 118.7},
        {.mhz = 118.325, .word = 0x1832, .back = 118.325},
        {.mhz = 118.375, .word = 0x1837, .back = 118.375},
        {.mhz = 110.3, .word = 0x1030, .back = 110.3},
        {.mhz = 136.975, .word = 0x3697, .back = 136.975},
        // An 8.33 kHz channel: the nearest 5 kHz, its kHz digit dropped.
        {.mhz = 118.008, .word = 0x1801, .back = 118.01},
        {.mhz = 118.0049, .word = 0x1800, .back = 118.0},
        // Out of the word's reach.
        {.mhz = 99.99, .word = 0, .back = 100.0},
        {.mhz = 200.0, .word = 0, .back = 100.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mhz);
        EXPECT_EQ(flightgear::radio_word(c.mhz), c.word);
        EXPECT_NEAR(flightgear::radio_mhz(c.word), c.back, 1e-9);
    }
}

TEST(FlightGearConversions, AdfWords) {
    struct Case {
        double khz;
        uint32_t main, ext;
    };
    const Case cases[] = {
        {.khz = 890, .main = 0x890, .ext = 0},
        {.khz = 200, .main = 0x200, .ext = 0},
        {.khz = 1250.5, .main = 0x250, .ext = 0x105},
        {.khz = 999.96, .main = 0x0, .ext = 0x100}, // rounds to 1000.0
        {.khz = 2000, .main = 0, .ext = 0},
        {.khz = -1, .main = 0, .ext = 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.khz);
        const flightgear::AdfWords w = flightgear::adf_words(c.khz);
        EXPECT_EQ(w.main, c.main);
        EXPECT_EQ(w.ext, c.ext);
        if (c.khz >= 0 && c.khz < 1999) {
            EXPECT_NEAR(flightgear::adf_khz(w), c.khz, 0.05);
        }
    }
}

// Every row's property in the protocol file, in row order.
TEST(FlightGearProtocol, NamesEveryRowInOrder) {
    const std::string xml = flightgear::protocol_xml(amphibian());
    size_t at = 0;
    for (const flightgear::StreamRow& r : amphibian().stream) {
        const size_t found = xml.find(std::string("<node>") + r.property + "</node>", at);
        ASSERT_NE(found, std::string::npos) << r.property;
        at = found;
    }
    EXPECT_NE(xml.find("<var_separator>,</var_separator>"), std::string::npos);
}

TEST(FlightGearStream, RefusesLinesThatAreNotOneNumberARow) {
    StreamState s(amphibian());
    const Clock::time_point t{};
    const std::string good = "890,118.3,112,112.4,1,50,0.01,0,0,1,0,1,15,0,0,0,1\n";
    ASSERT_TRUE(s.take_line(good));
    for (const char* bad : {"", "890,118.3", "890,118.3,112,112.4,1,50,0.01,0,0,1,0,1,15,0,0,0,1,7",
                            "890,x,112,112.4,1,50,0.01,0,0,1,0,1,15,0,0,0,1",
                            "890,,112,112.4,1,50,0.01,0,0,1,0,1,15,0,0,0,1",
                            "890,nan,112,112.4,1,50,0.01,0,0,1,0,1,15,0,0,0,1"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(s.take_line(bad));
    }
    host::TokenStore tokens;
    s.apply(tokens, t);
    EXPECT_EQ(tokens.word(23), 0x1830u); // the good line's
}

// A written value stands until the stream shows it, or for write_wait.
TEST(FlightGearStream, WrittenValueStandsUntilTheStreamShowsIt) {
    StreamState s(amphibian());
    const Clock::time_point t{};
    const std::string before = "890,118.3,112,112.4,1,50,0.01,0,0,1,0,1,15,0,0,0,1";
    const std::string after = "890,118.325,112,112.4,1,50,0.01,0,0,1,0,1,15,0,0,0,1";
    ASSERT_TRUE(s.take_line(before));
    s.wrote(1, 118.325, t);
    ASSERT_TRUE(s.take_line(before));
    EXPECT_DOUBLE_EQ(s.value(1, t + std::chrono::milliseconds(50)), 118.325);
    ASSERT_TRUE(s.take_line(after));
    ASSERT_TRUE(s.take_line(before)); // changed again
    EXPECT_DOUBLE_EQ(s.value(1, t + std::chrono::milliseconds(150)), 118.3);
    // Never shown: the stream's value once write_wait has passed.
    s.wrote(1, 121.5, t);
    EXPECT_DOUBLE_EQ(s.value(1, t + flightgear::write_wait / 2), 121.5);
    EXPECT_DOUBLE_EQ(s.value(1, t + flightgear::write_wait), 118.3);
}

// A recorded stream, fed line by line at its own times; `check` is called
// after each line with the line's time in seconds and the tokens.
template <typename Check> void replay(const char* name, Check check) {
    std::ifstream file(std::string(STREAM_DIR) + "/" + name);
    ASSERT_TRUE(file) << name;
    StreamState s(amphibian());
    std::string line;
    int lines = 0;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        double seconds = 0;
        std::string values;
        fields >> seconds >> values;
        const Clock::time_point now{
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds))};
        ASSERT_TRUE(s.take_line(values)) << name << ": " << line;
        host::TokenStore tokens;
        s.apply(tokens, now);
        check(seconds, tokens);
        ++lines;
    }
    EXPECT_GT(lines, 100);
}

// Parked on the water: the radios tuned, the toe brakes pressed (the
// larger counts), full flap, the gear lowered.
TEST(FlightGearStream, RecordedOnTheGround) {
    bool first = true;
    replay("ground.stream", [&](double seconds, const host::TokenStore& t) {
        if (first) {
            EXPECT_EQ(t.word(16), 0x200u);
            EXPECT_EQ(t.word(18), 0u);
            EXPECT_EQ(t.word(23), 0x1830u);
            EXPECT_EQ(t.word(24), 0x1200u);
            EXPECT_EQ(t.word(27), 0x1240u);
            EXPECT_EQ(t.get(331), 0.0); // up on the water
            first = false;
        }
        EXPECT_EQ(t.get(60), 0.0); // afloat: no wheel carries weight
        EXPECT_EQ(t.get(323), 32768.0);
        EXPECT_GE(t.get(341), 15.0);
        EXPECT_LE(t.get(341), 25.0);
        EXPECT_EQ(t.get(354), 0.0);
        if (seconds > 128.7 && seconds < 129.6) {
            EXPECT_EQ(t.word(16), 0x250u);
            EXPECT_EQ(t.word(18), 0x105u); // 1250.5 kHz
            EXPECT_EQ(t.word(23), 0x1832u);
            EXPECT_EQ(t.word(24), 0x1030u);
            EXPECT_EQ(t.get(322), 8192.0); // left 0.25, right 0.5
            EXPECT_EQ(t.get(329), 12288.0);
            EXPECT_EQ(t.get(331), 16384.0);
        }
    });
}

// The in-air start: airspeed, the engine's fuel flow, and the outer marker
// lit steady while FlightGear's lamp blinks.
TEST(FlightGearStream, RecordedInFlight) {
    double first_lit = -1;
    int dark_lines = 0;
    replay("air.stream", [&](double seconds, const host::TokenStore& t) {
        if (seconds > 12.5) {
            EXPECT_GT(t.get(61), 60.0);
            EXPECT_EQ(t.get(60), 0.0);
        }
        if (seconds > 21) { // the engine settled: about 0.011 lb/s
            EXPECT_NEAR(t.get(138), 39.5, 1.0) << seconds;
        }
        if (first_lit < 0 && t.get(354) == 1.0) {
            first_lit = seconds;
        }
        if (first_lit >= 0) {
            dark_lines += t.get(354) == 1.0 ? 0 : 1;
        }
    });
    EXPECT_GE(first_lit, 0.0);
    EXPECT_LT(first_lit, 12.0);
    EXPECT_EQ(dark_lines, 0);
}

} // namespace

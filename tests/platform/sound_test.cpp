// The sound library's native stand-in: loads through the host's resolver,
// the records the host sees, and the failures a scenario can ask for.
#include "platform/host_hooks.h"
#include "platform/sound.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using platform::SoundOp;

// Connects an observer that keeps the records and a resolver that maps
// "Sound\NAME" to SOUND_DIR/NAME; undoes it all afterwards.
class SoundStandIn : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::set_sound_observer(
            [](const platform::SoundRecord& r, void* user) {
                static_cast<SoundStandIn*>(user)->records.push_back(r);
            },
            this);
        platform::set_sound_resolver(
            [](const std::string& path, void*) -> std::string {
                return path.rfind("Sound\\", 0) == 0 ? SOUND_DIR "/" + path.substr(6) : "";
            },
            nullptr);
    }
    void TearDown() override {
        platform::set_sound_observer(nullptr, nullptr);
        platform::set_sound_resolver(nullptr, nullptr);
        platform::sound_fail(SoundOp::load, 0, "");
        platform::sound_fail(SoundOp::play, 0, "");
    }
    std::vector<platform::SoundRecord> records;
};

TEST_F(SoundStandIn, LoadsPlaysAndReleasesAWave) {
    uint32_t handle = 0;
    EXPECT_EQ(load_sound(&handle, "Sound\\zel_omi_click.wav"), 1);
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(play_sound(handle, 0), 1);
    release_sound(&handle);
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(play_sound(handle, 0), 0); // nothing loaded under it any more
    release_sound(&handle);              // a second release finds nothing

    ASSERT_EQ(records.size(), 5u);
    const SoundOp ops[] = {SoundOp::load, SoundOp::play, SoundOp::release, SoundOp::play,
                           SoundOp::release};
    const char* paths[] = {"Sound\\zel_omi_click.wav", "Sound\\zel_omi_click.wav",
                           "Sound\\zel_omi_click.wav", "", ""};
    const int32_t results[] = {1, 1, 1, 0, 0};
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].op, ops[i]) << i;
        EXPECT_EQ(records[i].path, paths[i]) << i;
        EXPECT_EQ(records[i].result, results[i]) << i;
    }
}

TEST_F(SoundStandIn, MissingUnresolvedOrUnresolvableSoundsDoNotLoad) {
    for (const char* path : {"Sound\\missing.wav", "Gauges\\zel_omi_click.wav", ""}) {
        uint32_t handle = 77;
        EXPECT_EQ(load_sound(&handle, path), 0) << path;
        EXPECT_EQ(handle, 0u) << path;
    }
    EXPECT_EQ(load_sound(nullptr, "Sound\\zel_omi_click.wav"), 0);
    platform::set_sound_resolver(nullptr, nullptr);
    uint32_t handle = 0;
    EXPECT_EQ(load_sound(&handle, "Sound\\zel_omi_click.wav"), 0);
}

TEST_F(SoundStandIn, AReloadIntoTheSameWordReplacesTheSound) {
    uint32_t handle = 0;
    ASSERT_EQ(load_sound(&handle, "Sound\\zel_omi_click.wav"), 1);
    const uint32_t first = handle;
    ASSERT_EQ(load_sound(&handle, "Sound\\zel_omi_test.wav"), 1);
    EXPECT_EQ(play_sound(first, 0), 0);
    EXPECT_EQ(play_sound(handle, 0), 1);
    EXPECT_EQ(records.back().path, "Sound\\zel_omi_test.wav");
    release_sound(&handle);
}

TEST_F(SoundStandIn, FailuresCountDownAndFilterByPath) {
    uint32_t click = 0, test = 0;
    platform::sound_fail(SoundOp::load, -1, "Sound\\zel_omi_test.wav");
    EXPECT_EQ(load_sound(&click, "Sound\\zel_omi_click.wav"), 1);
    EXPECT_EQ(load_sound(&test, "Sound\\zel_omi_test.wav"), 0);
    EXPECT_EQ(load_sound(&test, "Sound\\zel_omi_test.wav"), 0);
    platform::sound_fail(SoundOp::load, 0, "");
    EXPECT_EQ(load_sound(&test, "Sound\\zel_omi_test.wav"), 1);

    platform::sound_fail(SoundOp::play, 1, "");
    EXPECT_EQ(play_sound(click, 0), 0);
    EXPECT_EQ(play_sound(click, 0), 1);
    platform::sound_fail(SoundOp::play, -1, "Sound\\zel_omi_test.wav");
    EXPECT_EQ(play_sound(click, 0), 1);
    EXPECT_EQ(play_sound(test, 0), 0);
    release_sound(&click);
    release_sound(&test);
}

// The bytes of a committed wave, to spoil one field at a time.
std::vector<uint8_t> click_wave() {
    std::ifstream in(SOUND_DIR "/zel_omi_click.wav", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ValidWave, TakesPcmWavesOnly) {
    const std::vector<uint8_t> good = click_wave();
    ASSERT_GT(good.size(), 44u);
    EXPECT_TRUE(platform::valid_wave(good));
    struct Case {
        const char* what;
        size_t offset; // in the canonical 44-byte header
        uint8_t value;
    };
    const Case spoiled[] = {
        {"not RIFF", 0, 'X'},
        {"not WAVE", 8, 'X'},
        {"compressed format", 20, 2},
        {"no channels", 22, 0},
        {"12-bit samples", 34, 12},
        {"data longer than the file", 43, 0x7F},
        {"no fmt chunk before data", 12, 'x'},
    };
    for (const Case& c : spoiled) {
        std::vector<uint8_t> bytes = good;
        bytes[c.offset] = c.value;
        EXPECT_FALSE(platform::valid_wave(bytes)) << c.what;
    }
    EXPECT_FALSE(platform::valid_wave({good.begin(), good.begin() + 40})) << "cut short";
    EXPECT_FALSE(platform::valid_wave({})) << "empty";
}

} // namespace

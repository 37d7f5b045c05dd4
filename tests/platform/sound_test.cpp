// The sound library's native stand-in: loads through the host's resolver,
// the records the host sees, and the failures a scenario can ask for.
#include "platform/host_hooks.h"
#include "platform/sound.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::SoundOp;

// A canonical 44-byte-header PCM wave: mono, 8 bits, 11025 Hz, `samples` long.
std::vector<uint8_t> pcm_wave(uint32_t samples) {
    std::vector<uint8_t> bytes;
    // Writes the low byte first, as RIFF files need: 11025 is 0x2B11 and in four bytes becomes 11
    // 2B 00 00.
    const auto put = [&](uint32_t value, int size) {
        for (int i = 0; i < size; ++i) {
            bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
    };
    const auto tag = [&](const char* four) {
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<uint8_t>(four[i]));
        }
    };
    // The RIFF size leaves out its own first 8 bytes. For 100 samples it is 136 in a file of 144
    // bytes.
    tag("RIFF"), put(36 + samples, 4), tag("WAVE");
    // In order: chunk size 16, format 1 for PCM, one channel, the sample rate, bytes per second,
    // bytes per frame and bits per sample. With one byte per frame the two rates are equal.
    tag("fmt "), put(16, 4), put(1, 2), put(1, 2), put(11025, 4), put(11025, 4), put(1, 2),
        put(8, 2);
    tag("data"), put(samples, 4);
    // Eight-bit wave samples are unsigned, so 0x80 is the midpoint, silence.
    bytes.resize(bytes.size() + samples, 0x80);
    return bytes;
}

// Connects an observer that keeps the records and a resolver that maps
// "Sound\NAME" to NAME in a folder of its own holding click.wav and test.wav;
// undoes it all afterwards.
class SoundStandIn : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep runs in parallel from sharing a folder, which
        // matters because each one deletes its folder at the end.
        folder = fs::temp_directory_path() /
                 ("sound-test-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
        for (const char* name : {"click.wav", "test.wav"}) {
            const std::vector<uint8_t> wave = pcm_wave(100);
            // The stream is a temporary, so it is flushed and closed at the end of this statement
            // and the file is complete before a test loads it.
            std::ofstream(folder / name, std::ios::binary)
                .write(reinterpret_cast<const char*>(wave.data()), std::streamsize(wave.size()));
        }
        platform::set_sound_observer(
            [](const platform::SoundRecord& r, void* user) {
                static_cast<SoundStandIn*>(user)->records.push_back(r);
            },
            this);
        platform::set_sound_resolver(
            [](const std::string& path, void* user) -> std::string {
                const fs::path& folder = static_cast<SoundStandIn*>(user)->folder;
                // The prefix is 6 characters long, so "Sound\click.wav" becomes click.wav in the
                // folder. A path without the prefix gets an empty result, and its load fails.
                return path.rfind("Sound\\", 0) == 0 ? (folder / path.substr(6)).string() : "";
            },
            this);
    }
    void TearDown() override {
        // Both callbacks point at this fixture, and the failures are set outside it. All are
        // cleared so that nothing reaches the next test.
        platform::set_sound_observer(nullptr, nullptr);
        platform::set_sound_resolver(nullptr, nullptr);
        platform::sound_fail(SoundOp::load, 0, "");
        platform::sound_fail(SoundOp::play, 0, "");
        fs::remove_all(folder);
    }
    fs::path folder;
    std::vector<platform::SoundRecord> records;
};

TEST_F(SoundStandIn, LoadsPlaysAndReleasesAWave) {
    uint32_t handle = 0;
    EXPECT_EQ(load_sound(&handle, "Sound\\click.wav"), 1);
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(play_sound(handle, 0), 1);
    // Release takes the address of the word so that it can zero it. The play and the release that
    // follow therefore run with handle 0.
    release_sound(&handle);
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(play_sound(handle, 0), 0); // nothing loaded under it any more
    release_sound(&handle);              // a second release finds nothing

    // The arrays below hold five entries, so the count is settled before they are indexed.
    ASSERT_EQ(records.size(), 5u);
    const SoundOp ops[] = {SoundOp::load, SoundOp::play, SoundOp::release, SoundOp::play,
                           SoundOp::release};
    // The first release still reports the path it was loaded from. The last two calls find no
    // sound, so they record an empty path and result 0.
    const char* paths[] = {"Sound\\click.wav", "Sound\\click.wav", "Sound\\click.wav", "", ""};
    const int32_t results[] = {1, 1, 1, 0, 0};
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].op, ops[i]) << i;
        EXPECT_EQ(records[i].path, paths[i]) << i;
        EXPECT_EQ(records[i].result, results[i]) << i;
    }
}

TEST_F(SoundStandIn, MissingUnresolvedOrUnresolvableSoundsDoNotLoad) {
    for (const char* path : {"Sound\\missing.wav", "Gauges\\click.wav", ""}) {
        // Starts nonzero so that the zero afterwards shows a failed load clearing the word.
        uint32_t handle = 77;
        EXPECT_EQ(load_sound(&handle, path), 0) << path;
        EXPECT_EQ(handle, 0u) << path;
    }
    EXPECT_EQ(load_sound(nullptr, "Sound\\click.wav"), 0);
    // click.wav is still in the folder, so only the missing resolver can make this load fail.
    platform::set_sound_resolver(nullptr, nullptr);
    uint32_t handle = 0;
    EXPECT_EQ(load_sound(&handle, "Sound\\click.wav"), 0);
}

TEST_F(SoundStandIn, AReloadIntoTheSameWordReplacesTheSound) {
    uint32_t handle = 0;
    ASSERT_EQ(load_sound(&handle, "Sound\\click.wav"), 1);
    // Keeps the old handle, since the reload overwrites the word. Playing it must then fail, which
    // shows that the first sound was released and its number not given to the second.
    const uint32_t first = handle;
    ASSERT_EQ(load_sound(&handle, "Sound\\test.wav"), 1);
    EXPECT_EQ(play_sound(first, 0), 0);
    EXPECT_EQ(play_sound(handle, 0), 1);
    EXPECT_EQ(records.back().path, "Sound\\test.wav");
    release_sound(&handle);
}

TEST_F(SoundStandIn, FailuresCountDownAndFilterByPath) {
    uint32_t click = 0, test = 0;
    // A count of -1 keeps failing until it is reset, and only for this path: click.wav loads while
    // test.wav fails twice. A count of 0 ends it.
    platform::sound_fail(SoundOp::load, -1, "Sound\\test.wav");
    EXPECT_EQ(load_sound(&click, "Sound\\click.wav"), 1);
    EXPECT_EQ(load_sound(&test, "Sound\\test.wav"), 0);
    EXPECT_EQ(load_sound(&test, "Sound\\test.wav"), 0);
    platform::sound_fail(SoundOp::load, 0, "");
    EXPECT_EQ(load_sound(&test, "Sound\\test.wav"), 1);

    // A count of 1 is used up by the next play, and an empty path matches every sound.
    platform::sound_fail(SoundOp::play, 1, "");
    EXPECT_EQ(play_sound(click, 0), 0);
    EXPECT_EQ(play_sound(click, 0), 1);
    // Play is given only a handle, so the filter is matched against the path the sound was loaded
    // from.
    platform::sound_fail(SoundOp::play, -1, "Sound\\test.wav");
    EXPECT_EQ(play_sound(click, 0), 1);
    EXPECT_EQ(play_sound(test, 0), 0);
    release_sound(&click);
    release_sound(&test);
}

TEST(ValidWave, TakesPcmWavesOnly) {
    const std::vector<uint8_t> good = pcm_wave(100);
    // Guarantees that the offsets below, up to 43, lie inside the wave.
    ASSERT_GT(good.size(), 44u);
    EXPECT_TRUE(platform::valid_wave(good));
    struct Case {
        const char* what;
        size_t offset; // in the canonical 44-byte header
        uint8_t value;
    };
    // Each row breaks one header byte. Offset 43 is the top byte of the data size, turning 100
    // into 0x7F000064, and offset 12 turns "fmt " into an unknown chunk, so data comes with no
    // format before it.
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
        // A new copy for each row, so exactly one byte is wrong at a time.
        std::vector<uint8_t> bytes = good;
        bytes[c.offset] = c.value;
        EXPECT_FALSE(platform::valid_wave(bytes)) << c.what;
    }
    // Forty bytes end just after the "data" tag, before its size.
    EXPECT_FALSE(platform::valid_wave({good.begin(), good.begin() + 40})) << "cut short";
    EXPECT_FALSE(platform::valid_wave({})) << "empty";
}

} // namespace

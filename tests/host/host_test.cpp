// The host core driven through the fixture module: what the engine shows for
// each element kind, the mouse rules, failures, and version-700 gauges.
#include "host/core/host.h"
#include "host/core/sounds.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using host::Host;
using host::TraceRecord;

class HostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        for (const char* name : {"plain", "mapped", "panel lamp"}) {
            ASSERT_TRUE(host_.place(FIXTURE_MODULE, name, 0, 0, 0, 0, error)) << error;
        }
        handle_ = dlopen(FIXTURE_MODULE, RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(handle_, nullptr);
        log_ = static_cast<char*>(dlsym(handle_, "fixture_log"));
        ASSERT_NE(log_, nullptr);
    }
    void TearDown() override {
        if (log_ != nullptr) {
            log_[0] = '\0';
        }
        if (handle_ != nullptr) {
            dlclose(handle_);
        }
    }
    // The log since the last call.
    std::string take_log() {
        std::string text = log_;
        log_[0] = '\0';
        return text;
    }
    // How many times `routine` ("press_b", ...) ran since the log was last taken.
    size_t runs_of(const std::string& routine) {
        const std::string log = take_log();
        size_t count = 0;
        for (size_t at = log.find(routine); at != std::string::npos;
             at = log.find(routine, at + 1)) {
            ++count;
        }
        return count;
    }
    std::vector<TraceRecord> take(const std::string& type) {
        std::vector<TraceRecord> picked;
        for (const TraceRecord& r : records_) {
            if (r.type == type) {
                picked.push_back(r);
            }
        }
        records_.clear();
        return picked;
    }
    const host::ElementState& element(const char* gauge, const char* path) {
        const host::ElementState* s = host_.element(host_.find_gauge(gauge), path);
        EXPECT_NE(s, nullptr);
        return *s;
    }
    gauge::NeedleElement& needle() {
        return *reinterpret_cast<gauge::NeedleElement*>(element("plain", "0").element);
    }

    std::vector<TraceRecord> records_;
    Host host_{[this](const TraceRecord& r) { records_.push_back(r); }, nullptr};
    void* handle_ = nullptr;
    char* log_ = nullptr;
};

TEST_F(HostTest, LinkageIsReadToItsFirstNullEntry) {
    std::string error;
    EXPECT_FALSE(host_.place(FIXTURE_MODULE, "after_null", 0, 0, 0, 0, error));
    EXPECT_NE(error.find("(the module has \"plain\", \"mapped\", \"panel lamp\", \"keeper\", "
                         "\"clinging\")"),
              std::string::npos)
        << error;
}

TEST_F(HostTest, InstallAttachesRootImageAndSizesTheGauge) {
    const host::ElementState& root = element("plain", "");
    EXPECT_EQ(root.loaded.size.x, 20);
    EXPECT_EQ(root.loaded.size.y, 10);
    const size_t plain = host_.find_gauge("plain");
    EXPECT_EQ(host_.screen_size(plain).x, 40);            // size_x_mm, one pixel a millimetre
    EXPECT_EQ(host_.screen_size(plain).y, 20);            // the root bitmap's aspect
    EXPECT_EQ(element("plain", "2").pictures.size(), 3u); // 0x300, 0x303, 0x306
}

TEST_F(HostTest, TextBufferIsMaxCharsPlusOneAndTextRunsOnlyOnChange) {
    const host::ElementState& string = element("plain", "1");
    EXPECT_EQ(string.text_buffer.size(), 5u);
    take_log();
    // ("panel lamp:6" is the version-700 gauge's callback before each update.)
    host_.frame();
    EXPECT_EQ(take_log(), "text panel lamp:6 "); // the first update
    EXPECT_EQ(string.text, "t001");
    host_.frame();
    EXPECT_EQ(take_log(), "panel lamp:6 "); // nothing changed
    host_.tokens().set(502, 1);
    host_.frame();
    EXPECT_EQ(take_log(), "text panel lamp:6 "); // the third source
    host_.tokens().set(501, 2);
    host_.frame();
    EXPECT_EQ(take_log(), "text panel lamp:6 "); // the first source, through its callback
    auto* record = reinterpret_cast<gauge::StringElement*>(string.element);
    EXPECT_EQ(record->saved_values[0], 4.0);
    auto texts = take("text");
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(std::get<std::string>(*texts.back().find("text")), "t003");
}

#if defined(__SANITIZE_ADDRESS__)
// The text buffer is a heap block of its own, so a text callback writing one
// byte past max_chars + 1 is stopped by AddressSanitizer.
TEST_F(HostTest, WritingPastTheTextBufferIsCaught) {
    const host::ElementState& string = element("plain", "1");
    char* text = reinterpret_cast<gauge::StringElement*>(string.element)->text;
    ASSERT_EQ(text, string.text_buffer.data());
    EXPECT_DEATH(text[string.text_buffer.size()] = 'x', "heap-buffer-overflow");
}
#endif

TEST_F(HostTest, TextShowsAtMostMaxCharsUpToTheFirstNul) {
    host_.frame();
    auto* record = reinterpret_cast<gauge::StringElement*>(element("plain", "1").element);
    const struct {
        const char bytes[5]; // the whole buffer: max_chars (4) + 1
        const char* shown;
    } cases[] = {{{'a', 'b', 'c', 'd', 'e'}, "abcd"}, // no terminator: the last byte is not text
                 {{'a', 'b', 'c', 'd', '\0'}, "abcd"},
                 {{'a', 'b', '\0', 'd', 'e'}, "ab"},
                 {{'\0', 'b', 'c', 'd', 'e'}, ""}};
    for (const auto& c : cases) {
        std::memcpy(record->text, c.bytes, sizeof c.bytes);
        host_.frame(); // no source changed: the module's callback leaves the buffer alone
        EXPECT_EQ(element("plain", "1").text, c.shown);
    }
}

TEST_F(HostTest, NeedleFollowsCalibrationAndPinsAtBothEnds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double value, angle;
    } cases[] = {{-10, 180}, {0, 180},   {25, 225},  {50, 270},
                 {75, 315},  {100, 360}, {1e9, 360}, {nan, 180}};
    for (const auto& c : cases) {
        host_.tokens().set(500, c.value);
        host_.frame();
        EXPECT_NEAR(element("plain", "0").angle_deg, c.angle, 1e-9) << "value " << c.value;
    }
    EXPECT_NEAR(needle().calibration[1].angle, 270, 1e-9); // host-filled in the record
}

TEST_F(HostTest, NeedleSwingIsLimitedPerUpdate) {
    host_.frame();
    needle().max_degrees_per_tick = 40;
    host_.tokens().set(500, 100);
    const double expected[] = {220, 260, 300, 340, 360, 360};
    for (double angle : expected) {
        host_.frame();
        EXPECT_NEAR(element("plain", "0").angle_deg, angle, 1e-9);
    }
    needle().max_degrees_per_tick = 0;
}

TEST_F(HostTest, IconPictureIsValueOverScalePlusOffsetWithinPictures) {
    const struct {
        double value;
        int index;
    } cases[] = {{0, 1}, {9.99, 1}, {10, 2}, {25, 2}, {-5, 1}, {-10, 0}, {-1e12, 0}, {1e12, 0}};
    for (const auto& c : cases) {
        host_.tokens().set(503, c.value);
        host_.frame();
        EXPECT_EQ(element("plain", "2").index, c.index) << "value " << c.value;
    }
}

TEST_F(HostTest, FailuresActOnWhatIsShown) {
    host_.tokens().set(500, 50);
    host_.frame();
    host_.set_failure(5, true); // freeze
    host_.tokens().set(500, 100);
    host_.frame();
    EXPECT_EQ(element("plain", "0").value, 50);
    host_.set_failure(5, false);
    host_.set_failure(6, true); // zero
    host_.frame();
    EXPECT_EQ(element("plain", "0").value, 0);
    EXPECT_NEAR(element("plain", "0").angle_deg, 180, 1e-9);
    host_.set_failure(7, true); // do not draw wins over zero
    host_.frame();
    EXPECT_EQ(element("plain", "0").failure_action, 3u);
    EXPECT_EQ(element("plain", "").failure_action, 0u);
    host_.set_failure(6, false);
    host_.set_failure(7, false);
    host_.frame();
    EXPECT_EQ(element("plain", "0").value, 100);
}

TEST_F(HostTest, LastListedRectangleUnderThePointGetsHoverAndClick) {
    const size_t mapped = host_.find_gauge("mapped");
    EXPECT_EQ(host_.hit(mapped, 2, 2).cursor, gauge::cursor_hand);
    EXPECT_EQ(host_.hit(mapped, 2, 2).help_id, 7u);
    EXPECT_EQ(host_.hit(mapped, 7, 2).cursor, gauge::cursor_up_arrow);
    // Beside the children the parent's help id; outside the gauge nothing.
    EXPECT_EQ(host_.hit(mapped, 17, 2).rect, nullptr);
    EXPECT_EQ(host_.hit(mapped, 17, 2).help_id, 3u);
    EXPECT_EQ(host_.hit(mapped, 20, 2).help_id, 0u);

    take("event");
    take_log();
    host_.click(mapped, 2, 2, host::MouseButton::left, 0);
    auto events = take("event");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<int64_t>(*events[0].find("id")), 0x11000);
    EXPECT_EQ(take_log(), "");

    host_.click(mapped, 7, 2, host::MouseButton::left, 0);
    EXPECT_EQ(take_log(), "press_b(7,2,20200000) ");
    EXPECT_TRUE(take("event").empty());

    host_.click(mapped, 7, 2, host::MouseButton::right, 0);
    host_.click(mapped, 2, 2, host::MouseButton::right, 0);
    EXPECT_EQ(take_log(), "");
    EXPECT_TRUE(take("event").empty());
}

// A repeating rectangle fires at the press, then again at the end of the
// ninth frame it is held and of every frame after: a click of a few frames
// is one step, whether its length is counted or lasts until release(). A
// first frame pulled forward runs, and is held, but is not counted.
TEST_F(HostTest, HeldRepeatingRectangleRepeatsAfterItsDelay) {
    const size_t mapped = host_.find_gauge("mapped");
    const struct {
        int hold;       // frames held; hold_until_release: released after `frames`
        bool pulled;    // the first of them pulled forward
        int frames;     // frames run after the press
        size_t presses; // the press and its repeats
    } cases[] = {
        {.hold = 1, .pulled = false, .frames = 12, .presses = 1},
        {.hold = 3, .pulled = false, .frames = 12, .presses = 1},
        {.hold = 8, .pulled = false, .frames = 12, .presses = 1},
        {.hold = 9, .pulled = false, .frames = 12, .presses = 2},
        {.hold = 12, .pulled = false, .frames = 14, .presses = 5},
        {.hold = 9, .pulled = true, .frames = 12, .presses = 1},
        {.hold = 10, .pulled = true, .frames = 12, .presses = 2},
        {.hold = 12, .pulled = true, .frames = 14, .presses = 4},
        {.hold = Host::hold_until_release, .pulled = false, .frames = 8, .presses = 1},
        {.hold = Host::hold_until_release, .pulled = false, .frames = 20, .presses = 13},
        {.hold = Host::hold_until_release, .pulled = true, .frames = 9, .presses = 1},
        {.hold = Host::hold_until_release, .pulled = true, .frames = 20, .presses = 12},
    };
    for (const auto& c : cases) {
        take_log();
        host_.click(mapped, 7, 2, host::MouseButton::left, c.hold, c.pulled);
        for (int i = 0; i < c.frames; ++i) {
            host_.frame();
        }
        host_.release();
        host_.frame();
        EXPECT_EQ(runs_of("press_b"), c.presses)
            << "hold " << c.hold << (c.pulled ? " pulled" : "") << ", " << c.frames << " frames";
    }

    // A map unregistered at kill takes no more clicks.
    host_.kill(mapped);
    host_.click(mapped, 2, 2, host::MouseButton::left, 0);
    EXPECT_TRUE(take("event").empty());
}

// A kill, a kill and initialize again, or the map unregistered while the
// gauge runs lets go of a button held on the gauge: its repeating rectangle
// fires no more, whether the gauge's kill unregisters its map (mapped) or
// leaves it registered (clinging).
TEST_F(HostTest, KillInitializeAgainOrUnregisteringLetsGoOfAHeldButton) {
    std::string error;
    ASSERT_TRUE(host_.place(FIXTURE_MODULE, "clinging", 0, 0, 0, 0, error)) << error;
    enum class Act { kill, initialize_again, unregister };
    constexpr const char* act_names[] = {"kill", "init", "unregister"};
    const struct {
        const char* gauge;
        int32_t x; // on its repeating rectangle
        const char* press;
        Act act;
    } cases[] = {
        {.gauge = "mapped", .x = 7, .press = "press_b", .act = Act::kill},
        {.gauge = "mapped", .x = 7, .press = "press_b", .act = Act::initialize_again},
        {.gauge = "clinging", .x = 2, .press = "press_c", .act = Act::kill},
        {.gauge = "clinging", .x = 2, .press = "press_c", .act = Act::initialize_again},
        // Last: the map stays unregistered.
        {.gauge = "mapped", .x = 7, .press = "press_b", .act = Act::unregister},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.gauge) + ", " + act_names[int(c.act)];
        const size_t index = host_.find_gauge(c.gauge);
        ASSERT_TRUE(host_.gauges()[index].alive) << what;
        take_log();
        host_.click(index, c.x, 2, host::MouseButton::left, Host::hold_until_release);
        for (int i = 0; i < 10; ++i) {
            host_.frame();
        }
        ASSERT_EQ(runs_of(c.press), 3u) << what << ": the press, the 9th and 10th frames";
        switch (c.act) {
        case Act::kill:
            host_.kill(index);
            break;
        case Act::initialize_again:
            host_.reinitialize(index);
            break;
        case Act::unregister: {
            const host::MouseMap& map = *host_.mouse_maps(index).at(0);
            Host::services.unregister_mouse_rects(map.map, map.header);
            break;
        }
        }
        take_log();
        for (int i = 0; i < 20; ++i) {
            host_.frame();
        }
        EXPECT_EQ(runs_of(c.press), 0u) << what;
        host_.release();
        if (c.act == Act::kill) {
            host_.reinitialize(index); // alive again for the next case
        }
    }
}

TEST_F(HostTest, Version700GaugesGetCallbacksAndNotTheirSharedRoutines) {
    EXPECT_EQ(take_log(), "module_init panel lamp:2 "); // at place, before install
    host_.frame();
    EXPECT_EQ(take_log(), "text panel lamp:6 ");
    const size_t lamp = host_.find_gauge("panel lamp");
    host_.click(lamp, 1, 1, host::MouseButton::left, 0);
    auto events = take("event");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<int64_t>(*events[0].find("id")), 0x12000);
    host_.kill(lamp);
    EXPECT_EQ(take_log(), "panel lamp:12 ");
    EXPECT_FALSE(host_.gauges()[lamp].alive);
}

// The panel's tokens are those the elements are bound to, from placement,
// before any frame reads them. Token 0 is no variable: an element bound to it
// is neither read nor listed, and keeps the value the module gave it.
TEST_F(HostTest, PanelTokensAreTheBoundOnesFromPlacementAndNeverZero) {
    const std::set<uint32_t> bound{500, 501, 502, 503};
    EXPECT_EQ(host_.tokens_read(), bound);
    host_.frame();
    EXPECT_EQ(host_.tokens_read(), bound);
    EXPECT_EQ(element("plain", "3").value, 15);
    EXPECT_EQ(element("plain", "3").index, 2);
}

TEST_F(HostTest, HiddenBitChangesAreTraced) {
    auto* icon = element("plain", "2").element;
    icon->draw_flags &= ~gauge::draw_hidden;
    take("hidden");
    host_.frame();
    auto hidden = take("hidden");
    ASSERT_EQ(hidden.size(), 1u);
    EXPECT_EQ(std::get<std::string>(*hidden[0].find("path")), "2");
    EXPECT_FALSE(std::get<bool>(*hidden[0].find("hidden")));
    icon->draw_flags |= gauge::draw_hidden;
}

// module_init runs once per load of a module, after the host wrote its
// services table and before any gauge routine; module_deinit once at unload,
// after the kills. A module loaded again is initialized again.
TEST(ModuleLoad, InitAndDeinitRunOncePerLoadAndUnload) {
    void* handle = dlopen(FIXTURE_MODULE, RTLD_NOW); // keeps the log over unloads
    ASSERT_NE(handle, nullptr);
    char* log = static_cast<char*>(dlsym(handle, "fixture_log"));
    ASSERT_NE(log, nullptr);
    const std::string placed = "module_init panel lamp:2 ";
    for (int load = 0; load < 2; ++load) {
        log[0] = '\0';
        {
            Host host(nullptr, nullptr);
            std::string error;
            for (const char* name : {"plain", "mapped", "panel lamp"}) {
                ASSERT_TRUE(host.place(FIXTURE_MODULE, name, 0, 0, 0, 0, error)) << error;
            }
            EXPECT_EQ(std::string(log), placed) << "load " << load;
            host.kill(2);
        }
        EXPECT_EQ(std::string(log), placed + "panel lamp:12 module_deinit ") << "load " << load;
    }
    dlclose(handle);
}

TEST(SoundFile, NamesOnlyFilesInTheSoundFolder) {
    const struct {
        const char* module_path;
        const char* file; // "" for none
    } cases[] = {
        {"Sound\\click.wav", "/sim/Sound/click.wav"},
        {"SOUND\\sub\\a.wav", "/sim/Sound/sub/a.wav"},
        {"Sound/a.wav", "/sim/Sound/a.wav"},
        {"Sound\\..\\secret.wav", ""},
        {"Sound\\.\\a.wav", ""},
        {"Sound\\\\a.wav", ""},
        {"Sound\\", ""},
        {"Sound", ""},
        {"Gauges\\a.wav", ""},
        {"C:\\Sound\\a.wav", ""},
        {"Sound\\C:a.wav", ""},
        {"\\Sound\\a.wav", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host::sound_file("/sim/Sound", c.module_path), c.file) << c.module_path;
    }
    EXPECT_EQ(host::sound_file("", "Sound\\a.wav"), "");
}

} // namespace

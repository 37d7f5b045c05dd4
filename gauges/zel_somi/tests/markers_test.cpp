// The marker lamps and their test switch through the host core, called the
// way the host never calls them: with the service ids they must ignore, and
// the switch's mouse function's result on both of its paths.
#include "host/core/host.h"
#include "host/core/native_platform.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class MarkersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host::connect_platform(host_);
        host::use_sound_folder(SOUND_DIR);
        std::string error;
        for (const char* name : {"outer", "middle", "inner", "omi_test"}) {
            ASSERT_TRUE(host_.place(MARKERS_MODULE, name, 0, 0, 0, 0, error)) << error;
        }
        host_.tokens().set(1, 0);
        host_.tokens().set(354, 0);
    }
    void TearDown() override {
        for (size_t i = 0; i < host_.gauges().size(); ++i) {
            host_.kill(i);
        }
        host::disconnect_platform();
        host::use_sound_folder("");
    }
    gauge::GaugeHeader* header(size_t index) { return host_.gauges()[index].header; }
    // Calls the gauge's gauge_callback with every service id but its own.
    void call_other_ids(size_t index, std::initializer_list<int32_t> own) {
        for (int32_t id = -1; id <= 16; ++id) {
            if (std::find(own.begin(), own.end(), id) == own.end()) {
                header(index)->gauge_callback(header(index), id, 0);
            }
        }
    }
    bool hidden(size_t index, const char* path) {
        return (host_.element(index, path)->element->draw_flags & gauge::draw_hidden) != 0;
    }

    std::vector<host::TraceRecord> sounds_;
    host::Host host_{[this](const host::TraceRecord& r) {
                         if (r.type == "sound") {
                             sounds_.push_back(r);
                         }
                     },
                     nullptr};
};

constexpr size_t outer = 0, omi_test = 3;

// A lamp follows token 354 on service 6 only; the switch acts on 2, 6 and
// 12 only: no sound call, no picture change, the pending press kept.
TEST_F(MarkersTest, CallbacksIgnoreOtherServiceIds) {
    host_.tokens().set(354, 1);
    call_other_ids(outer, {6});
    EXPECT_TRUE(hidden(outer, "0"));
    header(outer)->gauge_callback(header(outer), gauge::service_pre_update, 0);
    EXPECT_FALSE(hidden(outer, "0"));

    const gauge::MouseRect& press = header(omi_test)->mouse_map[1];
    gauge::PixelPoint point{30, 10};
    EXPECT_EQ(press.mouse_function(&point, gauge::mouse_left_single), 0);
    sounds_.clear();
    call_other_ids(omi_test, {2, 6, 12});
    EXPECT_TRUE(sounds_.empty());
    EXPECT_TRUE(hidden(omi_test, "0.0"));
    EXPECT_FALSE(hidden(omi_test, "0"));
    // The press is still pending: an ignored click also returns 0.
    EXPECT_EQ(press.mouse_function(&point, gauge::mouse_left_single), 0);
    EXPECT_TRUE(sounds_.empty());
    header(omi_test)->gauge_callback(header(omi_test), gauge::service_pre_update, 0);
    EXPECT_FALSE(hidden(omi_test, "0.0"));
    EXPECT_TRUE(hidden(omi_test, "0"));
}

} // namespace

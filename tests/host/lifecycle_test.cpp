// The standard lifecycle bodies as a host sees them: which services each
// routine calls, in what order, with what arguments.
#include "host/core/module.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace gauge;

std::string calls;
LoadedImage fake_image{.flags = 0, .size = {20, 10}};

void log_call(const std::string& text) {
    calls += text + " ";
}
std::string name_of(ElementHeader* root) {
    return root->gauge->name;
}

// A services table that records every call.
PanelServices recording = {
    .unused_low = {},
    .query_elements = [](ElementHeader* r) { log_call("query(" + name_of(r) + ")"); },
    .install_elements =
        [](ElementHeader* r, int32_t p) {
            reinterpret_cast<StaticImageElement*>(r)->image = &fake_image;
            log_call("install(" + name_of(r) + "," + std::to_string(p) + ")");
        },
    .initialize_elements = [](ElementHeader* r) { log_call("initialize(" + name_of(r) + ")"); },
    .update_elements = [](ElementHeader* r) { log_call("update(" + name_of(r) + ")"); },
    .generate_elements =
        [](ElementHeader* r, int32_t phase) {
            log_call("generate(" + name_of(r) + "," + std::to_string(phase) + ")");
        },
    .draw_elements = [](ElementHeader* r) { log_call("draw(" + name_of(r) + ")"); },
    .unused_78 = nullptr,
    .kill_elements = [](ElementHeader* r) { log_call("kill(" + name_of(r) + ")"); },
    .install_mouse_rects =
        [](MouseRect* map, GaugeHeader* h, PixelPoint size) {
            log_call(std::string("install_mouse(") + h->name + "," + std::to_string(map[1].w) +
                     "," + std::to_string(size.x) + "x" + std::to_string(size.y) + ")");
        },
    .register_mouse_rects =
        [](MouseRect*, GaugeHeader* h) { log_call(std::string("register(") + h->name + ")"); },
    .unregister_mouse_rects =
        [](MouseRect*, GaugeHeader* h) { log_call(std::string("unregister(") + h->name + ")"); },
    .unused_8c = nullptr,
    .trigger_event = [](uint32_t, uint32_t) { log_call("event"); },
    .unused_94 = nullptr,
    .initialize_variable = [](HostVariable*) { log_call("initialize_variable"); },
    .unused_9c = nullptr,
    .lookup_variable = [](HostVariable*) { log_call("lookup_variable"); },
};

// Runs all seven routines of a gauge and returns the services they called.
std::string run_lifecycle(const char* module_path, const char* gauge_name) {
    std::string error;
    auto module = host::Module::load(module_path, error);
    EXPECT_TRUE(module) << error;
    if (!module) {
        return {};
    }
    module->imports().panel.services = &recording;
    calls.clear();
    for (GaugeHeader* h : module->gauges()) {
        if (std::string(h->name) == gauge_name) {
            h->query();
            h->install(7);
            h->initialize();
            h->update();
            h->generate(1);
            h->draw();
            h->kill();
        }
    }
    module->imports().panel.services = nullptr;
    return calls;
}

TEST(Lifecycle, GaugeWithoutMapInstallsAndKillsOnlyItsElements) {
    EXPECT_EQ(run_lifecycle(FIXTURE_MODULE, "plain"),
              "query(plain) install(plain,7) initialize(plain) update(plain) generate(plain,1) "
              "draw(plain) kill(plain) ");
}

TEST(Lifecycle, GaugeWithMapScalesRegistersAndUnregistersIt) {
    EXPECT_EQ(run_lifecycle(FIXTURE_MODULE, "mapped"),
              "query(mapped) install(mapped,7) install_mouse(mapped,15,20x10) register(mapped) "
              "initialize(mapped) update(mapped) generate(mapped,1) draw(mapped) "
              "unregister(mapped) kill(mapped) ");
}

TEST(Lifecycle, WheelLeverUsesTheStandardBodiesWithItsMap) {
    const std::string lever = "WheelLever by Stavemark";
    EXPECT_EQ(run_lifecycle(WHEEL_LEVER_MODULE, lever.c_str()),
              "query(" + lever + ") install(" + lever + ",7) install_mouse(" + lever +
                  ",35,20x10) register(" + lever + ") initialize(" + lever + ") update(" + lever +
                  ") generate(" + lever + ",1) draw(" + lever + ") unregister(" + lever +
                  ") kill(" + lever + ") ");
}

// The marker module's four gauges share one set of routines: whichever gauge
// they are called for, they work the first gauge's tree and no mouse map.
TEST(Lifecycle, MarkerGaugesAllActOnTheInnerTree) {
    for (const char* name : {"inner", "middle", "outer", "omi_test"}) {
        EXPECT_EQ(run_lifecycle(MARKERS_MODULE, name),
                  "query(inner) install(inner,7) initialize(inner) update(inner) "
                  "generate(inner,1) draw(inner) kill(inner) ")
            << name;
    }
}

TEST(Lifecycle, ModuleExportsLinkageAndImportTable) {
    std::string error;
    auto module = host::Module::load(FIXTURE_MODULE, error);
    ASSERT_TRUE(module) << error;
    EXPECT_EQ(module->linkage().module_id, 0x13u);
    EXPECT_EQ(module->imports().panel.id, 0xFu);
    EXPECT_EQ(module->imports().end.id, 0u);
    EXPECT_EQ(module->imports().end.services, nullptr);
    ASSERT_EQ(module->gauges().size(), 4u); // up to the null entry
    EXPECT_EQ(module->gauges()[0]->version, 610u);
    EXPECT_EQ(module->gauges()[0]->size_x_mm, 40u);
    EXPECT_EQ(module->gauges()[2]->version, 700u);
    const struct {
        int32_t id;
        int width, height;
    } bitmaps[] = {{0x100, 20, 10}, {0x200, 8, 2}, {0x300, 4, 4}, {0x303, 4, 4}, {0x306, 4, 4}};
    for (const auto& b : bitmaps) {
        host::BitmapInfo info;
        ASSERT_TRUE(host::read_bitmap_info(module->bitmap(b.id), info)) << b.id;
        EXPECT_EQ(info.width, b.width) << b.id;
        EXPECT_EQ(info.height, b.height) << b.id;
        EXPECT_EQ(info.bits_per_pixel, 8) << b.id;
    }
    EXPECT_TRUE(module->bitmap(0x301).empty());
    EXPECT_TRUE(module->bitmap(0x302).empty());
}

} // namespace

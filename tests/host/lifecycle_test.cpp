// The standard lifecycle bodies as a host sees them: which services each
// routine calls, in what order, with what arguments.
#include "host/core/module.h"
#include "tests/host/lifecycle_calls.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using lifecycle_test::run_lifecycle;

// The calls are compared as one string, so a missing, extra or reordered call fails, as does a
// changed argument. A gauge without a mouse map must cause no install_mouse, register or
// unregister call.
TEST(Lifecycle, GaugeWithoutMapInstallsAndKillsOnlyItsElements) {
    EXPECT_EQ(run_lifecycle(FIXTURE_MODULE, "plain"),
              "query(plain) install(plain,7) initialize(plain) update(plain) generate(plain,1) "
              "draw(plain) kill(plain) ");
}

// The map is scaled only after install, which supplies the 20x10 image size the scaling needs, and
// it is registered after that, so the host gets final rectangles; the second entry is then 15
// wide. At the end the map is unregistered before the element tree is killed.
TEST(Lifecycle, GaugeWithMapScalesRegistersAndUnregistersIt) {
    EXPECT_EQ(run_lifecycle(FIXTURE_MODULE, "mapped"),
              "query(mapped) install(mapped,7) install_mouse(mapped,15,20x10) register(mapped) "
              "initialize(mapped) update(mapped) generate(mapped,1) draw(mapped) "
              "unregister(mapped) kill(mapped) ");
}

TEST(Lifecycle, ModuleExportsLinkageAndImportTable) {
    std::string error;
    auto module = host::Module::load(FIXTURE_MODULE, error);
    ASSERT_TRUE(module) << error;
    EXPECT_EQ(module->linkage().module_id, 0x13u);
    EXPECT_EQ(module->imports().panel.id, 0xFu);
    EXPECT_EQ(module->imports().end.id, 0u);
    EXPECT_EQ(module->imports().end.services, nullptr);
    // The count must hold before the entries are indexed below, hence the assertion that ends the
    // test.
    ASSERT_EQ(module->gauges().size(), 5u); // up to the null entry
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
    // The picture ids step by three, 0x300, 0x303, 0x306; an id between them must give an empty
    // bitmap, not a neighbour's.
    EXPECT_TRUE(module->bitmap(0x301).empty());
    EXPECT_TRUE(module->bitmap(0x302).empty());
}

} // namespace

// The committed bitmaps are what the art tool draws, byte for byte, and each
// module's .rc lists them with the ids, sizes and depths its gauges rely on.
#include "host/render/dib.h"
#include "pixels.h"
#include "tools/art/modules.h"
#include "tools/rc_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numbers>
#include <set>

namespace {

namespace fs = std::filesystem;

const fs::path source_root = SOURCE_ROOT;

std::vector<uint8_t> read_bytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// A fresh folder under the system's temporary folder, removed afterwards.
struct TempDir {
    fs::path path;
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "art_test_XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(path); }
};

TEST(ArtFiles, RegeneratingGivesTheCommittedBytes) {
    const TempDir out;
    const std::vector<fs::path> written = art::write_art(out.path);
    ASSERT_FALSE(written.empty());
    for (const fs::path& path : written) {
        EXPECT_TRUE(read_bytes(out.path / path) == read_bytes(source_root / path))
            << path << ": run `art " << source_root.string() << "`";
    }
    // Every committed bitmap of a module with art is one the tool makes.
    const std::set<fs::path> made(written.begin(), written.end());
    for (const art::ArtModule* module : art::art_modules()) {
        for (const fs::directory_entry& entry :
             fs::directory_iterator(source_root / "gauges" / module->name / "art")) {
            EXPECT_TRUE(made.contains(fs::relative(entry.path(), source_root)))
                << entry.path() << " is not drawn by art";
        }
    }
}

// The .rc files of a module folder.
std::vector<fs::path> rc_files(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".rc") {
            found.push_back(entry.path());
        }
    }
    return found;
}

TEST(ArtFiles, RcBitmapsMatchTheArt) {
    for (const art::ArtModule* module : art::art_modules()) {
        const fs::path folder = source_root / "gauges" / module->name;
        std::set<std::string> listed;
        for (const fs::path& rc_path : rc_files(folder)) {
            const auto entries = rc::read_rc_bitmaps(rc_path.string());
            ASSERT_TRUE(entries) << rc_path;
            for (const rc::RcBitmap& entry : *entries) {
                const std::string file = fs::path(entry.path).filename().string();
                const auto bitmap = std::ranges::find_if(
                    module->bitmaps, [&](const art::ArtBitmap& b) { return file == b.file; });
                ASSERT_NE(bitmap, module->bitmaps.end())
                    << rc_path << ": " << file << " is not drawn by art";
                const render::DibInfo info = render::read_dib_info(read_bytes(entry.path));
                EXPECT_EQ(info.width, bitmap->width) << file;
                EXPECT_EQ(info.height, bitmap->height) << file;
                EXPECT_EQ(info.bit_count, bitmap->depth == art::Depth::palette8 ? 8 : 24) << file;
                listed.insert(file);
            }
        }
        for (const art::ArtBitmap& bitmap : module->bitmaps) {
            EXPECT_TRUE(listed.contains(bitmap.file))
                << module->name << ": " << bitmap.file << " is in no .rc";
        }
    }
}

// The bitmap resources each module's gauges are built around.
struct Resource {
    const char* rc;
    long id;
    int32_t width;
    int32_t height;
    uint16_t bit_count;
};

constexpr Resource required[] = {
    {.rc = "WheelLever/WheelLever.rc", .id = 0x1000, .width = 35, .height = 113, .bit_count = 8},
    {.rc = "WheelLever/WheelLever.rc", .id = 0x2000, .width = 35, .height = 113, .bit_count = 8},
    {.rc = "WheelLever/WheelLever.rc", .id = 0x2003, .width = 35, .height = 113, .bit_count = 8},
    {.rc = "corvane_adf/corvane_adf.rc", .id = 0x1000, .width = 154, .height = 163, .bit_count = 8},
    {.rc = "corvane_adf/corvane_adf.rc", .id = 0x3000, .width = 60, .height = 54, .bit_count = 8},
    {.rc = "Pelk_Kite.flaps/Pelk_Kite.flaps.rc",
     .id = 0x1000,
     .width = 250,
     .height = 300,
     .bit_count = 8},
    {.rc = "Pelk_Kite.flaps/Pelk_Kite.flaps.rc",
     .id = 0x2000,
     .width = 135,
     .height = 16,
     .bit_count = 24},
    {.rc = "Lark_fuel_flow_1/Lark_fuel_flow_1.rc",
     .id = 100,
     .width = 109,
     .height = 109,
     .bit_count = 8},
    {.rc = "Lark_fuel_flow_1/Lark_fuel_flow_1.rc",
     .id = 200,
     .width = 48,
     .height = 20,
     .bit_count = 8},
    {.rc = "wren_br/wren_br.rc", .id = 0x1000, .width = 77, .height = 83, .bit_count = 8},
    {.rc = "wren_br/wren_br.rc", .id = 0x2000, .width = 23, .height = 5, .bit_count = 8},
};

TEST(ArtFiles, ModulesHaveTheirResources) {
    for (const Resource& r : required) {
        const auto entries = rc::read_rc_bitmaps((source_root / "gauges" / r.rc).string());
        ASSERT_TRUE(entries) << r.rc;
        const auto entry = std::ranges::find(*entries, r.id, &rc::RcBitmap::id);
        ASSERT_NE(entry, entries->end()) << r.rc << " lacks id " << r.id;
        const render::DibInfo info = render::read_dib_info(read_bytes(entry->path));
        EXPECT_EQ(info.width, r.width) << r.rc << " " << r.id;
        EXPECT_EQ(info.height, r.height) << r.rc << " " << r.id;
        EXPECT_EQ(info.bit_count, r.bit_count) << r.rc << " " << r.id;
    }
}

// A committed bitmap, every pixel opaque.
render::Surface committed(const std::string& path) {
    return render::decode_dib(read_bytes(source_root / "gauges" / path), false);
}

TEST(ArtFiles, LeverBackingIsSolidBlack) {
    const render::Surface image = committed("WheelLever/art/background.bmp");
    for (int y = 0; y < cairo_image_surface_get_height(image.get()); ++y) {
        for (int x = 0; x < cairo_image_surface_get_width(image.get()); ++x) {
            ASSERT_EQ(render_test::pixel(image.get(), x, y), render_test::opaque(0, 0, 0))
                << x << "," << y;
        }
    }
}

// Both ADF pictures are drawn with black as transparent: the face may let the
// panel through only at its rounded corners, and the pulled knob, laid over
// the face's knob, must cover all of it and show the face everywhere else.
TEST(ArtFiles, AdfPicturesAreBlackOnlyWhereThePanelShows) {
    const render::Surface face = committed("corvane_adf/art/face.bmp");
    for (int y = 3; y < 160; ++y) {
        for (int x = 3; x < 151; ++x) {
            ASSERT_NE(render_test::pixel(face.get(), x, y), render_test::opaque(0, 0, 0))
                << "face " << x << "," << y;
        }
    }
    const render::Surface knob = committed("corvane_adf/art/knob_pulled.bmp");
    for (const auto& [x, y] : {std::pair{0, 0}, {59, 0}, {0, 53}, {59, 53}}) {
        EXPECT_EQ(render_test::pixel(knob.get(), x, y), render_test::opaque(0, 0, 0))
            << "pulled knob corner " << x << "," << y;
    }
    // The face's knob: centre (120, 114), 23 in radius, 4 deep; (90, 90) on the face.
    for (int y = 0; y < 54; ++y) {
        for (int x = 0; x < 60; ++x) {
            if (std::hypot(x + 90 - 120.0, y + 90 - 116.0) <= 25) {
                ASSERT_NE(render_test::pixel(knob.get(), x, y), render_test::opaque(0, 0, 0))
                    << "pulled knob " << x << "," << y;
            }
        }
    }
}

// The brake dial is red just inside its graduations' outer end from 400 to
// 500 (but under the 450 graduation) and nowhere else on that ring; the needle's hub sits on its
// pivot pixel (4, 2), its tip at the right end, on black.
TEST(ArtFiles, BrakeDialWarnsFrom400To500AndTheNeedleTurnsOnItsHub) {
    const render::Surface dial = committed("wren_br/art/dial.bmp");
    const auto red = [](uint32_t p) {
        const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        return r > 150 && g < 80 && b < 80;
    };
    // Screen angles of 0 and 500 on this dial, and of 400 and 500, from the
    // pivot (38.5, 38.5) to the calibration points (17, 50), (58, 32), (58, 50).
    const double at_0 = std::atan2(12.0, -21.0) * 180 / std::numbers::pi; // lower left
    for (double angle = at_0; angle <= at_0 + 240; angle += 2) {
        const double a = angle * std::numbers::pi / 180;
        const int x = int(38.5 + 25 * std::cos(a)), y = int(38.5 + 25 * std::sin(a));
        const double to_400 = std::atan2(-6.0, 20.0) * 180 / std::numbers::pi + 360;
        const double to_500 = std::atan2(12.0, 20.0) * 180 / std::numbers::pi + 360;
        const bool tick_450 = std::abs(angle - (to_400 + to_500) / 2) < 3; // painted over red
        const bool band = angle > to_400 + 2 && angle < to_500 - 2 && !tick_450;
        const bool outside = angle < to_400 - 4;
        if (band) {
            EXPECT_TRUE(red(render_test::pixel(dial.get(), x, y))) << angle;
        } else if (outside) {
            EXPECT_FALSE(red(render_test::pixel(dial.get(), x, y))) << angle;
        }
    }
    const render::Surface needle = committed("wren_br/art/needle.bmp");
    EXPECT_NE(render_test::pixel(needle.get(), 4, 2), render_test::opaque(0, 0, 0));
    EXPECT_NE(render_test::pixel(needle.get(), 21, 2), render_test::opaque(0, 0, 0));
    for (const auto& [x, y] : {std::pair{0, 0}, {22, 0}, {0, 4}, {22, 4}}) {
        EXPECT_EQ(render_test::pixel(needle.get(), x, y), render_test::opaque(0, 0, 0))
            << x << "," << y;
    }
}

// The brake dial is drawn with flags 0x5, without transparency: black would
// show as black, so the dial has none, its corners the plate's enamel.
TEST(ArtFiles, BrakeDialIsOpaqueToItsCorners) {
    const render::Surface dial = committed("wren_br/art/dial.bmp");
    for (int y = 0; y < cairo_image_surface_get_height(dial.get()); ++y) {
        for (int x = 0; x < cairo_image_surface_get_width(dial.get()); ++x) {
            ASSERT_NE(render_test::pixel(dial.get(), x, y), render_test::opaque(0, 0, 0))
                << x << "," << y;
        }
    }
}

// A lit marker lamp, laid at (2, 2) over its dark picture with black as
// transparent, covers every pixel of the dark glass.
TEST(ArtFiles, LitLampsCoverTheirDarkFaces) {
    const uint32_t black = render_test::opaque(0, 0, 0);
    for (const char* lamp : {"outer", "middle", "inner"}) {
        const std::string dir = std::string("zel_somi/art/") + lamp;
        const render::Surface dark = committed(dir + "_dark.bmp");
        const render::Surface lit = committed(dir + "_lit.bmp");
        int glass = 0;
        for (int y = 0; y < 34; ++y) {
            for (int x = 0; x < 34; ++x) {
                if (render_test::pixel(dark.get(), x, y) == black) {
                    continue;
                }
                ++glass;
                ASSERT_TRUE(x >= 2 && y >= 2 &&
                            render_test::pixel(lit.get(), x - 2, y - 2) != black)
                    << lamp << ": dark glass at " << x << "," << y << " shows round the lit lamp";
            }
        }
        EXPECT_GT(glass, 25 * 25) << lamp << ": the dark lamp shows its glass";
    }
}

} // namespace

// Panel files as aircraft panels write them: windows with their titles,
// sizes and backgrounds, sections the host ignores, and gauges that can't be
// placed (placeholders, or errors when strict).
#include "host/core/placement.h"
#include "host/core/scenario.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A directory of its own for each test, removed afterwards.
class PanelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("gaugehost-panel-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The panel at `path`, its modules searched for beside the fixture module.
    void resolve_beside_fixture(const std::string& path, host::ResolvedPanel& resolved) {
        const std::vector<std::string> search{fs::path(FIXTURE_MODULE).parent_path().string()};
        std::vector<std::string> warnings;
        std::string error;
        ASSERT_TRUE(host::resolve_panel(path, search, resolved, warnings, error)) << error;
    }

    std::string write(const std::string& name, const std::string& text) {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    // A 24-bit .bmp of that size, every pixel grey.
    void write_bmp(const std::string& name, int width, int height) {
        const int row = (width * 3 + 3) / 4 * 4;
        std::string bytes(54 + size_t(row) * height, '\x80');
        auto put = [&](size_t at, uint32_t value, int size) {
            for (int i = 0; i < size; ++i) {
                bytes[at + i] = static_cast<char>(value >> (8 * i));
            }
        };
        bytes[0] = 'B', bytes[1] = 'M';
        put(2, uint32_t(bytes.size()), 4), put(6, 0, 4), put(10, 54, 4);
        put(14, 40, 4), put(18, uint32_t(width), 4), put(22, uint32_t(height), 4);
        put(26, 1, 2), put(28, 24, 2), put(30, 0, 4), put(34, 0, 4);
        put(38, 0, 4), put(42, 0, 4), put(46, 0, 4), put(50, 0, 4);
        write(name, bytes);
    }

    fs::path dir_;
};

TEST_F(PanelTest, ReadsWindowsTitlesAndTheirKeysAndIgnoresOtherSections) {
    const std::string path = write("panel.cfg", R"([Window Titles]
window00=Main Panel
Window01=Radio Stack

[VIEWS]
VIEW_FORWARD_WINDOWS=MAIN_PANEL
gauge00=NotAWindow!Gauge, 1, 1

[Window00]
FILE=panel.bmp
size_mm=640,480
position=7
visible=1
gauge00=a!one, 1, 2

[Window01]
Size_mm=154
visible=0
gauge00=b!two, 3, 4, 5, 6

[Window02]
gauge00=c!three, 7, 8

[Default View]
X=0
[Color]
Day=255,255,255
)");
    host::Panel panel;
    std::string error;
    ASSERT_TRUE(host::read_panel(path, panel, error)) << error;
    ASSERT_EQ(panel.windows.size(), 3u);
    EXPECT_EQ(panel.windows[0].title, "Main Panel");
    EXPECT_EQ(panel.windows[0].background, "panel.bmp");
    EXPECT_EQ(panel.windows[0].size_x, 640);
    EXPECT_EQ(panel.windows[0].size_y, 480);
    EXPECT_TRUE(panel.windows[0].visible);
    EXPECT_EQ(panel.windows[1].title, "Radio Stack");
    EXPECT_EQ(panel.windows[1].size_x, 154);
    EXPECT_EQ(panel.windows[1].size_y, 0);
    EXPECT_FALSE(panel.windows[1].visible);
    EXPECT_EQ(panel.windows[2].title, "Window02"); // untitled: its section's name
    ASSERT_EQ(panel.entries.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(panel.entries[i].window, i);
    }
    EXPECT_EQ(panel.entries[1].height, 6);

    write("bad.cfg", "[Window00]\nsize_mm=wide\n");
    EXPECT_FALSE(host::read_panel((dir_ / "bad.cfg").string(), panel, error));
    EXPECT_EQ(error,
              (dir_ / "bad.cfg").string() + ":2: 'wide' is not a valid size_mm (expected W,H)");
}

// A panel file as Windows editors save it: a UTF-8 byte-order mark before
// its first section, CRLF line ends, a ';' comment after a section header, an
// empty size_mm (not given), and a window whose background is given only as
// file_1024= (file= is taken first where both are).
TEST_F(PanelTest, APanelSavedOnWindowsReadsAsItStands) {
    const std::string path =
        write("panel.cfg", "\xEF\xBB\xBF[Window Titles]\r\nWindow00=Haupt\xC3\xA4nel\r\n"
                           "[Window00] ; main panel\r\nsize_mm=\r\nfile_1024=main_1024.bmp\r\n"
                           "gauge00=a!one, 1, 2\r\n"
                           "[Window01]\r\nfile=small.bmp\r\nfile_1024=big.bmp\r\n");
    host::Panel panel;
    std::string error;
    ASSERT_TRUE(host::read_panel(path, panel, error)) << error;
    ASSERT_EQ(panel.windows.size(), 2u);
    EXPECT_EQ(panel.windows[0].title, "Haupt\xC3\xA4nel");
    EXPECT_EQ(std::make_pair(panel.windows[0].size_x, panel.windows[0].size_y),
              std::make_pair(0, 0));
    EXPECT_EQ(panel.windows[0].background, "main_1024.bmp");
    EXPECT_EQ(panel.windows[1].background, "small.bmp");
    ASSERT_EQ(panel.entries.size(), 1u);
    EXPECT_EQ(panel.entries[0].line, 6);
    EXPECT_EQ(panel.entries[0].window, 0u);

    // A BOM before a first line that is a window's header.
    write("bare.cfg", "\xEF\xBB\xBF[Window00]\r\ngauge00=a!one, 1, 2\r\n");
    ASSERT_TRUE(host::read_panel((dir_ / "bare.cfg").string(), panel, error)) << error;
    ASSERT_EQ(panel.windows.size(), 1u);
    EXPECT_EQ(panel.entries.size(), 1u);
}

// Missing modules are reported once each, missing gauge names once each; all
// become placeholders of their panel size, and the rest of the panel runs.
// Strict, the first one is the error.
TEST_F(PanelTest, GaugesThatCannotBePlacedArePlaceholdersUnlessStrict) {
    const std::string module = fs::path(FIXTURE_MODULE).stem().string();
    const std::string path = write("panel.cfg", "[Window00]\n"
                                                "gauge00=Foreign!Airspeed, 1, 2, 60, 50\n"
                                                "gauge01=" +
                                                    module +
                                                    "!plain, 0, 0\n"
                                                    "gauge02=Foreign!Attitude, 3, 4\n"
                                                    "[Window01]\n"
                                                    "gauge00=" +
                                                    module + "!No Such, 5, 6, 40\n");
    host::ResolvedPanel resolved;
    ASSERT_NO_FATAL_FAILURE(resolve_beside_fixture(path, resolved));
    std::string error;
    {
        std::vector<std::string> reported;
        host::Host h(nullptr, [&](const std::string& m) { reported.push_back(m); });
        ASSERT_TRUE(host::place_panel(h, resolved, false, error)) << error;
        EXPECT_EQ(h.gauges().size(), 1u);
        ASSERT_EQ(reported.size(), 2u);
        EXPECT_EQ(reported[0].rfind(path + ":2: module 'Foreign' not found", 0), 0u) << reported[0];
        EXPECT_NE(reported[1].find(path + ":6: "), std::string::npos) << reported[1];
        EXPECT_NE(reported[1].find("no gauge named \"No Such\""), std::string::npos);
        ASSERT_EQ(h.placeholders().size(), 3u);
        const host::Placeholder& p = h.placeholders()[0];
        EXPECT_EQ(p.label, "Foreign!Airspeed");
        EXPECT_EQ(std::make_tuple(p.window, p.x, p.y, p.width, p.height),
                  std::make_tuple(size_t{0}, 1, 2, 60, 50));
        const host::Placeholder& sized_by_default = h.placeholders()[1];
        EXPECT_EQ(std::make_pair(sized_by_default.width, sized_by_default.height),
                  std::make_pair(64, 64));
        const host::Placeholder& width_only = h.placeholders()[2];
        EXPECT_EQ(width_only.window, 1u);
        EXPECT_EQ(std::make_pair(width_only.width, width_only.height), std::make_pair(40, 40));
        h.frame(); // the placed gauge runs
        host::ScenarioRunner runner(h, {});
        std::istringstream script("click Airspeed 1 1\n");
        EXPECT_FALSE(runner.run(script, "s.scn", error));
        EXPECT_EQ(error.rfind("s.scn:1: gauge \"Airspeed\" is only a placeholder on the panel (" +
                                  path + ":2: module 'Foreign' not found",
                              0),
                  0u)
            << error;
    }
    host::Host h(nullptr, nullptr);
    EXPECT_FALSE(host::place_panel(h, resolved, true, error));
    EXPECT_EQ(error.rfind(path + ":2: module 'Foreign' not found", 0), 0u) << error;
}

// A gauge name is unique within its module only. Two modules' gauges of one
// name are both placed and named "module!gauge" from their first record on;
// other gauges keep their bare names; scripts name a gauge either way. A
// second placement of one module's gauge is still a placeholder.
TEST_F(PanelTest, GaugeNamesSharedByTwoModulesAreQualified) {
    const std::string path = write("panel.cfg", "[Window00]\n"
                                                "gauge00=host_fixture!plain, 0, 0\n"
                                                "gauge01=host_fixture!mapped, 50, 0\n"
                                                "gauge02=host_fixture_twin!plain, 0, 50\n"
                                                "gauge03=host_fixture!plain, 50, 50\n");
    const std::vector<std::string> search{fs::path(FIXTURE_MODULE).parent_path().string(),
                                          fs::path(TWIN_MODULE).parent_path().string()};
    host::ResolvedPanel resolved;
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(host::resolve_panel(path, search, resolved, warnings, error)) << error;
    std::vector<host::TraceRecord> records;
    host::ScenarioRunner* runner = nullptr;
    host::Host h(
        [&](const host::TraceRecord& r) {
            records.push_back(r);
            if (runner != nullptr) {
                runner->record(r);
            }
        },
        [](const std::string&) {});
    ASSERT_TRUE(host::place_panel(h, resolved, false, error)) << error;
    std::vector<std::string> names;
    for (const host::PlacedGauge& g : h.gauges()) {
        names.push_back(g.trace_name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"host_fixture!plain", "mapped",
                                               "host_fixture_twin!plain"}));
    ASSERT_EQ(h.placeholders().size(), 1u);
    EXPECT_NE(h.placeholders()[0].why.find("a module serves one instance"), std::string::npos);
    h.frame();
    std::set<std::string> traced;
    for (const host::TraceRecord& r : records) {
        if (const host::TraceValue* gauge = r.find("gauge")) {
            traced.insert(std::get<std::string>(*gauge));
        }
    }
    // From install on no record names a bare "plain" (mapped traces nothing).
    EXPECT_EQ(traced, (std::set<std::string>{"host_fixture!plain", "host_fixture_twin!plain"}));

    host::ScenarioRunner scenario(h, {});
    runner = &scenario;
    std::istringstream script("print host_fixture_twin!plain\n"
                              "expect state gauge=host_fixture_twin!plain path=\"\"\n"
                              "print host_fixture!mapped\n"
                              "expect state gauge=mapped\n"
                              "hover mapped 2 2\n"
                              "expect mouse gauge=host_fixture!mapped help_id=7\n");
    EXPECT_TRUE(scenario.run(script, "s.scn", error)) << error;
    std::istringstream bare("click plain 1 1\n");
    EXPECT_FALSE(scenario.run(bare, "s.scn", error));
    EXPECT_EQ(error, "s.scn:1: gauge \"plain\" is ambiguous on the panel: name it "
                     "host_fixture!plain or host_fixture_twin!plain");
}

// The window size rule: size_mm; a width with the bitmap's aspect; the
// bitmap's size; else the gauges' extent and a margin (a size_mm width
// keeps its width); at most most_window_size each way (its picture is drawn
// at its size).
TEST_F(PanelTest, WindowSizeComesFromSizeMmTheBitmapOrTheGauges) {
    write_bmp("wide.bmp", 40, 20);
    const std::string path = write("panel.cfg", "[Window00]\nsize_mm=300,200\nfile=wide.bmp\n"
                                                "[Window01]\nsize_mm=100\nfile=WIDE.BMP\n"
                                                "[Window02]\nfile=wide.bmp\n"
                                                "[Window03]\ngauge00=Foreign!a, 10, 20, 30, 40\n"
                                                "[Window04]\nsize_mm=90\n"
                                                "gauge00=Foreign!b, 0, 0, 10, 10\n"
                                                "[Window05]\nfile=missing.bmp\n"
                                                "[Window06]\n"
                                                "gauge00=Foreign!c, 20000, 20000, 10000, 10000\n"
                                                "[Window07]\nsize_mm=100000,50\n");
    host::ResolvedPanel resolved;
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(host::resolve_panel(path, {}, resolved, warnings, error)) << error;
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], path + ":14: Window05 background 'missing.bmp' not found beside the "
                                  "panel; drawn without it");
    EXPECT_EQ(resolved.panel.windows[1].background_file, (dir_ / "wide.bmp").string());
    host::Host h(nullptr, [](const std::string&) {});
    ASSERT_TRUE(host::place_panel(h, resolved, false, error));
    constexpr int most = host::Host::most_window_size;
    const std::pair<int, int> expected[] = {{300, 200}, {100, 50}, {40, 20},     {56, 76},
                                            {90, 26},   {16, 16},  {most, most}, {most, 50}};
    ASSERT_EQ(h.window_count(), std::size(expected));
    for (size_t w = 0; w < std::size(expected); ++w) {
        const gauge::PixelPoint size = h.window_size(w);
        EXPECT_EQ(std::make_pair(size.x, size.y), expected[w]) << "window " << w;
    }
}

// Gauge lines as real panels write them: a trailing comma is an absent field
// and ';' after the fields a comment. A line that gives no place for its
// gauge (no position, a field that is no number, a negative size, an empty
// name) is listed as missing with its line and the field at fault, not
// drawn, and the rest of the panel runs; strict, it is the error. A gauge
// line with nothing after its '=' places nothing and is not told.
TEST_F(PanelTest, OddGaugeLinesAreListedAsMissingUnlessStrict) {
    const std::string module = fs::path(FIXTURE_MODULE).stem().string();
    const std::string path =
        write("panel.cfg", "[Window00]\n"
                           "gauge00=" +
                               module + "!plain, 1, 2,\n" + "gauge01=" + module +
                               "!mapped, 3, 4, 50, 60 ; the map\n"
                               "gauge02=Foreign!Clock\n"
                               "gauge03=Foreign!Compass, 5,\n"
                               "gauge04=Foreign!Fuel, ten, 0\n"
                               "gauge05=no gauge here\n"
                               "gauge06=" +
                               module + "!panel lamp, 1, 2, -40, 20\n" + "gauge07=" + module +
                               "!keeper, 1, 2, 40, -1\n"
                               "gauge08=Foreign!Oil, 0, 0, 40, high, 2\n"
                               "gauge09=Foreign!Trim, , 9\n"
                               "gauge10=!Clock, 1, 2\n"
                               "gauge11=Foreign!, 1, 2\n"
                               "gauge12= // taken out\n"
                               "gauge13=\n");
    host::ResolvedPanel resolved;
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(host::resolve_panel(path, {fs::path(FIXTURE_MODULE).parent_path().string()},
                                    resolved, warnings, error))
        << error;
    EXPECT_EQ(resolved.panel.entries.size(), 12u) << "an empty gauge line places nothing";
    EXPECT_TRUE(warnings.empty()) << "a line that gives no place is told once, not of its "
                                     "parameters too: "
                                  << warnings.at(0);
    {
        std::vector<std::string> reported;
        host::Host h(nullptr, [&](const std::string& m) { reported.push_back(m); });
        ASSERT_TRUE(host::place_panel(h, resolved, false, error)) << error;
        ASSERT_EQ(h.gauges().size(), 2u);
        EXPECT_EQ(std::make_pair(h.gauges()[0].x, h.gauges()[0].y), std::make_pair(1, 2));
        EXPECT_EQ(h.gauges()[0].width, 0) << "the trailing comma gives no width";
        EXPECT_EQ(std::make_pair(h.gauges()[1].width, h.gauges()[1].height),
                  std::make_pair(50, 60));
        const std::pair<std::string, std::string> missing[] = {
            {"Foreign!Clock", ":4: no position"},
            {"Foreign!Compass", ":5: no position"},
            {"Foreign!Fuel", ":6: 'ten' is not a valid x position"},
            {"no gauge here", ":7: expected module!gauge, x, y[, w[, h[, parameters]]]"},
            {module + "!panel lamp", ":8: '-40' is not a valid width"},
            {module + "!keeper", ":9: '-1' is not a valid height"},
            {"Foreign!Oil", ":10: 'high' is not a valid height"},
            {"Foreign!Trim", ":11: the x position is empty"},
            {"Clock", ":12: the module name is empty"},
            {"Foreign!", ":13: the gauge name is empty"},
        };
        ASSERT_EQ(h.placeholders().size(), std::size(missing));
        ASSERT_EQ(reported.size(), std::size(missing));
        for (size_t i = 0; i < std::size(missing); ++i) {
            EXPECT_EQ(h.placeholders()[i].label, missing[i].first);
            EXPECT_FALSE(h.placeholders()[i].drawn) << missing[i].first;
            EXPECT_EQ(reported[i].rfind(path + missing[i].second, 0), 0u) << reported[i];
            EXPECT_NE(reported[i].find("listed as missing, not drawn"), std::string::npos);
        }
        // Not drawn, so they take no room: the window reaches as far as the gauges.
        const gauge::PixelPoint size = h.window_size(0);
        const gauge::PixelPoint mapped = h.screen_size(1);
        EXPECT_EQ(std::make_pair(size.x, size.y),
                  std::make_pair(3 + mapped.x + 16, 4 + mapped.y + 16));
    }

    // One host at a time: a module's services table names the host that loaded it.
    host::Host strict(nullptr, nullptr);
    EXPECT_FALSE(host::place_panel(strict, resolved, true, error));
    const std::string no_position =
        path + ":4: no position (expected module!gauge, x, y[, w[, h[, parameters]]])";
    EXPECT_EQ(error, no_position);
    EXPECT_FALSE(host::check_panel(resolved, error));
    EXPECT_EQ(error, no_position);
}

// Lines of later panels: empty size fields are absent ones, and the fields
// after the height are the gauge's parameters, kept as written, warned of
// once, and passed to its install routine (at every install) when they are
// one number. Strict places them all.
TEST_F(PanelTest, LaterPanelLinesKeepTheirParametersAndPlaceTheirGauges) {
    const struct {
        const char* fields; // after "keeper, 1, 2"
        int width, height;
        const char* parameters;
        int install_parameter;
    } cases[] = {
        {.fields = ", 154,, CP",
         .width = 154,
         .height = 0,
         .parameters = "CP",
         .install_parameter = 0},
        {.fields = ", , , ", .width = 0, .height = 0, .parameters = "", .install_parameter = 0},
        {.fields = ", , 30", .width = 0, .height = 30, .parameters = "", .install_parameter = 0},
        {.fields = ", 20, 20, 2 ; note",
         .width = 20,
         .height = 20,
         .parameters = "2",
         .install_parameter = 2},
        {.fields = ",,,0xFFFFFFFF",
         .width = 0,
         .height = 0,
         .parameters = "0xFFFFFFFF",
         .install_parameter = -1},
        {.fields = ", 20, 20, on, off",
         .width = 20,
         .height = 20,
         .parameters = "on, off",
         .install_parameter = 0},
    };
    for (const auto& c : cases) {
        const std::string path =
            write("panel.cfg",
                  std::string("[Window00]\ngauge00=host_fixture!keeper, 1, 2") + c.fields + "\n");
        const std::vector<std::string> search{fs::path(FIXTURE_MODULE).parent_path().string()};
        host::ResolvedPanel resolved;
        std::vector<std::string> warnings;
        std::string error;
        ASSERT_TRUE(host::resolve_panel(path, search, resolved, warnings, error)) << error;
        const host::PanelEntry& entry = resolved.panel.entries.at(0);
        EXPECT_EQ(entry.parameters, c.parameters) << c.fields;
        if (*c.parameters == '\0') {
            EXPECT_TRUE(warnings.empty()) << c.fields;
        } else {
            ASSERT_EQ(warnings.size(), 1u) << c.fields;
            EXPECT_EQ(warnings[0].rfind(path + ":2: the fields after the size, '" + c.parameters +
                                            "', are the gauge's parameters",
                                        0),
                      0u)
                << warnings[0];
        }
        host::Host h(nullptr, [](const std::string&) {});
        ASSERT_TRUE(host::place_panel(h, resolved, true, error)) << c.fields << ": " << error;
        ASSERT_EQ(h.gauges().size(), 1u);
        const host::PlacedGauge& g = h.gauges()[0];
        EXPECT_EQ(std::make_tuple(g.x, g.y, g.width, g.height),
                  std::make_tuple(1, 2, c.width, c.height))
            << c.fields;
        void* handle = dlopen(FIXTURE_MODULE, RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(handle, nullptr);
        char* log = static_cast<char*>(dlsym(handle, "fixture_log"));
        h.reinitialize(0);
        const std::string install = "keeper_install(" + std::to_string(c.install_parameter) + ") ";
        std::string seen = log;
        log[0] = '\0';
        dlclose(handle);
        EXPECT_EQ(seen, "module_init " + install + install) << c.fields << ": at place, at init";
    }
}

// Modules as on Windows, one per name in any letter case: the first folder
// in the search order that has the name gives its file, the others (but
// copies of it) are named in a warning; two in that one folder are an error naming both. A
// name may name a subfolder (either slash, doubled or not, any case), but
// never leaves the module folders.
TEST_F(PanelTest, ModulesAreOnePerNameInAnyCaseFromTheFirstFolderThatHasIt) {
    const auto file = [&](const std::string& name, const char* bytes = "") {
        const fs::path at = dir_ / (name + host::module_suffix());
        fs::create_directories(at.parent_path());
        std::ofstream(at) << bytes;
        return at.string();
    };
    const std::string lever = file("Lever"), later_lever = file("mods/LEVER", "another build");
    file("more/lever"); // a copy of the one used: not told
    const std::string twin = file("twin"), other_twin = file("TWIN"), other = file("mods/other");
    file("mods/x");
    const std::string nav = file("mods/inner/LVLD/Nav2"), later_nav = file("more/lvld/NAV2", "2");
    const std::string path = write("panel.cfg", "[Window00]\n"
                                                "gauge00=lEVER!b, 0, 0\n"
                                                "gauge01=lever!c, 0, 0\n"
                                                "gauge02=Twin!c, 0, 0\n"
                                                "gauge03=OTHER!d, 0, 0\n"
                                                "gauge04=lvld\\nav2!e, 0, 0\n"
                                                "gauge05=LVLD/NAV2!f, 0, 0\n"
                                                "gauge06=..\\x!g, 0, 0\n"
                                                "gauge07=LVLD\\..\\..\\x!g, 0, 0\n"
                                                "gauge08=" +
                                                    (dir_ / "mods" / "x").string() +
                                                    "!g, 0, 0\n"
                                                    "gauge09=C:\\x!g, 0, 0\n"
                                                    "gauge10=lvld\\\\Nav2!h, 0, 0\n");
    // The search lists a folder twice: its files are not namesakes of themselves.
    const std::vector<std::string> search{(dir_ / "mods").string(), (dir_ / "mods").string(),
                                          (dir_ / "mods" / "inner").string(),
                                          (dir_ / "more").string()};
    host::ResolvedPanel resolved;
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(host::resolve_panel(path, search, resolved, warnings, error)) << error;
    ASSERT_EQ(resolved.placements.size(), 11u);
    const auto& p = resolved.placements;
    EXPECT_EQ(p[0].module_file, lever);
    EXPECT_EQ(p[1].module_file, lever) << "one module for both spellings";
    EXPECT_EQ(p[2].module_file, "");
    EXPECT_EQ(p[2].problem, path + ":4: module 'Twin' names more than one file, '" + other_twin +
                                "' and '" + twin + "', which differ only in case");
    EXPECT_EQ(p[3].module_file, other);
    EXPECT_EQ(p[4].module_file, nav);
    EXPECT_EQ(p[5].module_file, nav);
    EXPECT_EQ(p[10].module_file, nav) << "a doubled separator is one";
    for (size_t i = 6; i < 10; ++i) {
        EXPECT_EQ(p[i].module_file, "") << i;
        EXPECT_NE(p[i].problem.find("names a file outside the module folders"), std::string::npos)
            << p[i].problem;
    }
    // Once for each module file with namesakes: the lever, then the NAV.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], path + ":2: module 'lEVER' is '" + lever +
                               "', the first in the module search order; the same name in another "
                               "letter case or folder is not used: '" +
                               later_lever + "'");
    EXPECT_EQ(warnings[1].rfind(path + ":6: module 'lvld\\nav2' is '" + nav + "'", 0), 0u)
        << warnings[1];
    EXPECT_NE(warnings[1].find(later_nav), std::string::npos) << warnings[1];
}

// A panel of only [VCockpitNN] sections draws nothing, and says so.
TEST_F(PanelTest, APanelOfOnlyVirtualCockpitSectionsSaysItDrawsNone) {
    const std::string path = write("panel.cfg", "[VIEWS]\nVIEW_FORWARD_DIR=0,0,0\n"
                                                "[Vcockpit01]\nsize_mm=512,512\n"
                                                "gauge00=Foreign!a, 0, 0, 10, 10\n"
                                                "gauge01=Foreign!b, 0, 0\n"
                                                "[VCockpit02]\ngauge00=Foreign!c, 0, 0\n");
    host::ResolvedPanel resolved;
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(host::resolve_panel(path, {}, resolved, warnings, error)) << error;
    EXPECT_TRUE(resolved.placements.empty());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind(path + ":3: the panel's 3 gauge line(s) are in 2 [VCockpitNN] "
                                       "section(s)",
                                0),
              0u)
        << warnings[0];
    EXPECT_NE(warnings[0].find("this host draws only [WindowNN] sections"), std::string::npos);
    // Beside windows, they are passed over quietly.
    const std::string both =
        write("both.cfg", "[Window00]\n[VCockpit01]\ngauge00=Foreign!a, 0, 0\n");
    warnings.clear();
    ASSERT_TRUE(host::resolve_panel(both, {}, resolved, warnings, error)) << error;
    EXPECT_TRUE(warnings.empty());
}

} // namespace

// The win32 .gau files as the simulator reads them, checked without running
// them: gauge-inspect's report on each module against what every module must
// be (a 32-bit PE exporting Linkage and ImportTable, importing only system
// DLLs) and against its own expected records in expected/<module>.json.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "inspect.h"

namespace {

using inspect::Json;

// The win32 deliverables, one line each; each has expected/<module>.json.
const char* const modules[] = {
    "WheelLever",       // gear lever
    "corvane_adf",      // ADF radio
    "corvane_com",      // COM radio
    "corvane_nav1",     // NAV1 radio
    "corvane_nav2",     // NAV2 radio, from the same source
    "Pelk_Kite.flaps",  // flaps indicator
    "Lark_fuel_flow_1", // fuel flow indicator
    "wren_br",          // brake temperature
    "zel_somi",         // marker lamps and their test switch
};

// DLLs a module may import from, in lower case; FSSound.dll only by these ordinals.
const std::set<std::string> system_dlls = {"kernel32.dll", "user32.dll", "advapi32.dll",
                                           "msvcrt.dll"};
const std::set<uint32_t> fssound_ordinals = {1, 7, 14};

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Where `actual` departs from `expected`: objects by the expected keys only,
// arrays element by element and of equal length, numbers by value, and a
// "0x..." string as the hex number it spells.
void compare(const Json& expected, const Json& actual, const std::string& path,
             std::vector<std::string>& differences) {
    if (expected.is_object() && actual.is_object()) {
        for (const auto& [key, value] : expected.items()) {
            if (!actual.contains(key)) {
                differences.push_back(path + "/" + key + ": missing");
            } else {
                compare(value, actual[key], path + "/" + key, differences);
            }
        }
        return;
    }
    if (expected.is_array() && actual.is_array()) {
        if (expected.size() != actual.size()) {
            differences.push_back(path + ": " + std::to_string(actual.size()) +
                                  " entries, expected " + std::to_string(expected.size()) + " in " +
                                  actual.dump());
            return;
        }
        for (size_t i = 0; i < expected.size(); ++i) {
            compare(expected[i], actual[i], path + "/" + std::to_string(i), differences);
        }
        return;
    }
    const bool hex =
        expected.is_string() && actual.is_number() && expected.get<std::string>().starts_with("0x");
    const bool same =
        hex ? std::stoull(expected.get<std::string>(), nullptr, 16) == actual.get<uint64_t>()
            : expected == actual;
    if (!same) {
        const std::string got = hex ? inspect::hex(actual.get<uint64_t>()) : actual.dump();
        differences.push_back(path + ": " + got + ", expected " + expected.dump());
    }
}

class Artifact : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        const std::string path = std::string(DIST_DIR) + "/" + GetParam() + ".gau";
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path << " is missing: build the win32 modules first with\n"
                        << "  cmake --preset win32 && cmake --build --preset win32 && "
                           "cmake --install build/win32";
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        try {
            report_ = inspect::inspect_module(bytes);
        } catch (const inspect::InspectError& error) {
            FAIL() << path << ": " << error.what();
        }
    }
    Json report_;
};

// The simulator is a 32-bit program.
TEST_P(Artifact, IsA32BitModule) {
    EXPECT_EQ(report_["format"], "PE32");
    EXPECT_EQ(report_["machine"], "i386");
}

// Exactly the two records, undecorated.
TEST_P(Artifact, ExportsOnlyLinkageAndImportTable) {
    std::set<std::string> names;
    for (const Json& e : report_["exports"]) {
        names.insert(e["name"].get<std::string>());
    }
    EXPECT_EQ(names, (std::set<std::string>{"ImportTable", "Linkage"}));
}

// System DLLs only (no C++ or GCC runtime DLL), and FSSound.dll by its three
// ordinals.
TEST_P(Artifact, ImportsOnlySystemDlls) {
    for (const Json& dll : report_["imports"]) {
        const std::string name = lower(dll["dll"].get<std::string>());
        if (name == "fssound.dll") {
            for (const Json& symbol : dll["symbols"]) {
                EXPECT_TRUE(symbol.contains("ordinal") &&
                            fssound_ordinals.contains(symbol["ordinal"].get<uint32_t>()))
                    << "FSSound.dll import " << symbol.dump();
            }
        } else {
            EXPECT_TRUE(system_dlls.contains(name)) << "imports " << dll["dll"];
        }
    }
}

// What every deliverable's two records hold: module id 0x13, empty module
// routines set, the panel services entry still null in the file.
TEST_P(Artifact, DescriptorRecords) {
    EXPECT_EQ(report_["import_table"], Json::parse(R"([{"id": 15, "pointer": 0}])"));
    const Json& linkage = report_["linkage"];
    ASSERT_TRUE(linkage.is_object()) << "no Linkage";
    EXPECT_EQ(linkage["module_id"], 0x13);
    EXPECT_EQ(linkage["module_init"], true);
    EXPECT_EQ(linkage["module_deinit"], true);
    EXPECT_EQ(linkage["reserved"], Json::parse("[0, 0, 0]"));
}

// Bitmaps, gauge headers, element trees and mouse maps as the module's
// expected file gives them.
TEST_P(Artifact, MatchesExpectedRecords) {
    const std::string path = std::string(EXPECTED_DIR) + "/" + GetParam() + ".json";
    std::ifstream in(path);
    ASSERT_TRUE(in) << "no expected records: " << path;
    std::vector<std::string> differences;
    compare(Json::parse(in), report_, "", differences);
    for (const std::string& d : differences) {
        ADD_FAILURE() << GetParam() << ".gau " << d;
    }
}

// The marker lamps bind the sound library by its three ordinals, and by
// nothing else.
TEST(SoundLibraryImport, IsByOrdinalsOneSevenAndFourteen) {
    const std::string path = std::string(DIST_DIR) + "/zel_somi.gau";
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path << " is missing";
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    const Json report = inspect::inspect_module(bytes);
    const auto dll = std::find_if(report["imports"].begin(), report["imports"].end(),
                                  [](const Json& d) { return lower(d["dll"]) == "fssound.dll"; });
    ASSERT_NE(dll, report["imports"].end()) << "no FSSound.dll import";
    EXPECT_EQ((*dll)["symbols"],
              Json::parse(R"([{"ordinal": 1}, {"ordinal": 7}, {"ordinal": 14}])"));
    EXPECT_EQ((*dll)["delayed"], false);
}

INSTANTIATE_TEST_SUITE_P(Win32, Artifact, ::testing::ValuesIn(modules), [](const auto& info) {
    // Test names take letters, digits and '_' only.
    std::string name = info.param;
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
});

} // namespace

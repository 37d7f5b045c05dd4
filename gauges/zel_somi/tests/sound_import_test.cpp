// The shipped module binds the simulator's sound library by its three
// ordinals and by nothing else, not delayed (read from the installed win32
// file, as the artifact tests read every module).
#include "inspect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

TEST(SoundLibraryImport, IsByOrdinalsOneSevenAndFourteen) {
    const std::string path = std::string(DIST_DIR) + "/zel_somi.gau";
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path << " is missing";
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    const inspect::Json report = inspect::inspect_module(bytes);
    // DLL names in any case, as Windows finds them.
    const auto is_fssound = [](const inspect::Json& d) {
        std::string name = d["dll"].get<std::string>();
        std::ranges::transform(name, name.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return name == "fssound.dll";
    };
    const auto dll = std::find_if(report["imports"].begin(), report["imports"].end(), is_fssound);
    ASSERT_NE(dll, report["imports"].end()) << "no FSSound.dll import";
    EXPECT_EQ((*dll)["symbols"],
              inspect::Json::parse(R"([{"ordinal": 1}, {"ordinal": 7}, {"ordinal": 14}])"));
    EXPECT_EQ((*dll)["delayed"], false);
}

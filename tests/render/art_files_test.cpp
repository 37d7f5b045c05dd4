// The committed bitmaps are what the art tool draws, byte for byte, and each
// module's .rc lists them with the sizes and depths the art draws. (Each
// module's own checks of its pictures are in its folder's tests.)
#include "tests/render/art_checks.h"
#include "tools/art/modules.h"
#include "tools/rc_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>

namespace {

namespace fs = std::filesystem;

const fs::path source_root = SOURCE_ROOT;

using art_test::read_bytes;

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

} // namespace

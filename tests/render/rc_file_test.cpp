// The .rc reader: which lines are BITMAP statements, and what they give.
#include "tools/rc_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

TEST(RcFile, ReadsBitmapStatementsOnly) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "rc_file_test";
    std::filesystem::create_directories(dir);
    const std::string rc = (dir / "module.rc").string();
    // The temporary stream closes at the end of this statement, so the whole text is on disk
    // before the reader opens it.
    std::ofstream(rc) << "// Bitmaps, by numeric id.\n"
                         "0x1000 BITMAP \"art/background.bmp\"\n"
                         "  \t0X2a0f\tBITMAP  \"art/hex.bmp\" // trailing comment\n"
                         "12 BITMAP \"decimal.bmp\"\n"
                         "010 BITMAP \"octal.bmp\"\n"
                         "// 0x1001 BITMAP \"commented.bmp\"\n"
                         "0x1002 ICON \"not_a_bitmap.ico\"\n"
                         "0x1003 bitmap \"lower_case.bmp\"\n"
                         "0x10g BITMAP \"bad_id.bmp\"\n"
                         "0x BITMAP \"no_digits.bmp\"\n"
                         "0x1004BITMAP \"no_space.bmp\"\n"
                         "0x1005 BITMAP \"\"\n"
                         "0x1006 BITMAP \"unterminated.bmp\n"
                         "0x1007 BITMAP art/unquoted.bmp\n";
    const auto entries = rc::read_rc_bitmaps(rc);
    ASSERT_TRUE(entries);
    // Paths come back joined to the directory of the .rc file. The bitmaps themselves are never
    // created, so reading must not need them.
    const std::string at = dir.string() + "/";
    // Ids follow C literals: 0X2a0f is hex in either case, 010 is octal 8, 12 is decimal. A
    // malformed line is dropped whole, so 0x10g does not become 0x10.
    const std::vector<std::pair<long, std::string>> expected = {
        {0x1000, at + "art/background.bmp"},
        {0x2a0f, at + "art/hex.bmp"},
        {12, at + "decimal.bmp"},
        {8, at + "octal.bmp"},
    };
    // The loop indexes entries by the expected count, so a shorter result must stop the test here.
    ASSERT_EQ(entries->size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ((*entries)[i].id, expected[i].first) << i;
        EXPECT_EQ((*entries)[i].path, expected[i].second) << i;
    }
    std::filesystem::remove_all(dir);
    // With the file gone the result itself is empty, which differs from a file that holds no
    // bitmaps.
    EXPECT_FALSE(rc::read_rc_bitmaps(rc));
}

} // namespace

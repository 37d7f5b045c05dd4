// What a module's art tests read: its committed bitmaps as the host decodes
// them, and the bitmap resources its .rc lists.
#pragma once

#include "host/render/dib.h"
#include "tools/rc_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

namespace art_test {

inline std::vector<uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// A committed bitmap, every pixel opaque.
inline render::Surface committed(const std::filesystem::path& path) {
    return render::decode_dib(read_bytes(path), false);
}

// A bitmap resource a module's gauges are built around.
struct Resource {
    long id;
    int32_t width;
    int32_t height;
    uint16_t bit_count;
};

// The .rc lists each resource, and its file has that size and depth.
inline void expect_resources(const std::filesystem::path& rc_path,
                             std::span<const Resource> resources) {
    const auto entries = rc::read_rc_bitmaps(rc_path.string());
    ASSERT_TRUE(entries) << rc_path;
    for (const Resource& r : resources) {
        const auto entry = std::ranges::find(*entries, r.id, &rc::RcBitmap::id);
        ASSERT_NE(entry, entries->end()) << rc_path << " lacks id " << r.id;
        const render::DibInfo info = render::read_dib_info(read_bytes(entry->path));
        EXPECT_EQ(info.width, r.width) << rc_path << " " << r.id;
        EXPECT_EQ(info.height, r.height) << rc_path << " " << r.id;
        EXPECT_EQ(info.bit_count, r.bit_count) << rc_path << " " << r.id;
    }
}

} // namespace art_test

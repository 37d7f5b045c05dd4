// What the fuzz targets share: typed values taken from the front of the
// input, invariant checks that stop the run, and scratch files for the
// parsers that read files.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <unistd.h>

namespace fuzz {

// The part of the input not yet taken.
struct Input {
    const uint8_t* data;
    size_t size;
};

// The next sizeof(T) bytes as a T; bytes past the end of the input read as 0.
template <typename T> T take(Input& in) {
    static_assert(std::is_trivially_copyable_v<T>);
    uint8_t bytes[sizeof(T)] = {};
    const size_t n = std::min(sizeof(T), in.size);
    if (n > 0) {
        std::memcpy(bytes, in.data, n);
        in.data += n;
        in.size -= n;
    }
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

// Up to `count` bytes from the front of the input.
inline std::string_view take_bytes(Input& in, size_t count) {
    const size_t n = std::min(count, in.size);
    const std::string_view bytes(reinterpret_cast<const char*>(in.data), n);
    in.data += n;
    in.size -= n;
    return bytes;
}

// Reports a broken invariant and aborts: libFuzzer keeps the input as a
// crash, a corpus replay fails.
[[noreturn]] inline void fail(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, condition);
    std::abort();
}

#define FUZZ_CHECK(condition)                                                                      \
    ((condition) ? static_cast<void>(0) : ::fuzz::fail(#condition, __FILE__, __LINE__))

// This process's scratch directory, made on first use in $TMPDIR, else in
// /dev/shm (files there cost no disk syncs), else in /tmp; removed at exit.
// The path is never destroyed, so the exit handler can still read it.
inline const std::filesystem::path& scratch_directory() {
    namespace fs = std::filesystem;
    static const fs::path* const directory = [] {
        const char* tmpdir = std::getenv("TMPDIR");
        std::error_code ec;
        const fs::path base = tmpdir != nullptr && *tmpdir != '\0' ? fs::path(tmpdir)
                              : fs::is_directory("/dev/shm", ec)   ? fs::path("/dev/shm")
                                                                   : fs::path("/tmp");
        std::string pattern = (base / "gauge-fuzz-XXXXXX").string();
        FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(scratch_directory(), ignored);
        });
        return new fs::path(pattern);
    }();
    return *directory;
}

// Writes `text` to the scratch file `name` and gives its path.
inline std::string write_scratch_file(const char* name, std::string_view text) {
    const std::string path = (scratch_directory() / name).string();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    FUZZ_CHECK(out.good());
    return path;
}

// The whole content of a file.
inline std::string read_whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace fuzz

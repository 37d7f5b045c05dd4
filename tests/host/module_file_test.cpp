// A module file checked before the system's loader maps it: a file cut short
// (an interrupted link, a full disk) is refused with the reason, whether it
// is loaded from the file itself or from a private copy, and never crashes
// the host.
#include "host/core/module.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(ModuleFile, FileCutShortIsRefusedBeforeItIsLoaded) {
    const fs::path dir = fs::temp_directory_path() / ("module_file_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path copy = dir / "host_fixture.so";
    const auto size = fs::file_size(FIXTURE_MODULE);
    // Without the end of its section headers, half of it, its first
    // kilobyte, part of its ELF header, nothing.
    const uintmax_t cuts[] = {size - 1, size / 2, 1000, 40, 0};
    for (const host::LoadFrom from : {host::LoadFrom::file, host::LoadFrom::private_copy}) {
        for (const uintmax_t cut : cuts) {
            fs::copy_file(FIXTURE_MODULE, copy, fs::copy_options::overwrite_existing);
            fs::resize_file(copy, cut);
            std::string error;
            EXPECT_EQ(host::Module::load(copy.string(), error, {}, from), nullptr) << cut;
            EXPECT_TRUE(error.starts_with(copy.string() + ": cannot load module (")) << error;
            EXPECT_NE(error.find(cut < 64 ? "shorter than an ELF header" : "cut short: its "),
                      std::string::npos)
                << error;
        }
        fs::copy_file(FIXTURE_MODULE, copy, fs::copy_options::overwrite_existing);
        std::string error;
        EXPECT_NE(host::Module::load(copy.string(), error, {}, from), nullptr) << error;
    }
    fs::remove_all(dir);
}

// What a careless or hostile hand may leave in a module file's place: a
// FIFO (whose open would wait for a writer for ever), a folder, and a sparse
// file of 20 GiB (read whole, it would take the memory). Each is refused at
// once, its digest none, without reading it.
TEST(ModuleFile, NoModuleFileInItsPlaceIsRefusedAtOnce) {
    const fs::path dir = fs::temp_directory_path() / ("module_odd_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path fifo = dir / "fifo.so", folder = dir / "folder.so", huge = dir / "huge.so";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(folder);
    fs::copy_file(FIXTURE_MODULE, huge);
    fs::resize_file(huge, uintmax_t{20} << 30);
    const struct {
        fs::path file;
        const char* why;
    } cases[] = {
        {.file = fifo, .why = "(it is no regular file)"},
        {.file = folder, .why = "(it is no regular file)"},
        {.file = huge, .why = "(it is larger than 67108864 bytes)"},
    };
    for (const auto& c : cases) {
        for (const host::LoadFrom from : {host::LoadFrom::file, host::LoadFrom::private_copy}) {
            std::string error;
            EXPECT_EQ(host::Module::load(c.file.string(), error, {}, from), nullptr) << c.file;
            EXPECT_EQ(error, c.file.string() + ": cannot load module " + c.why);
        }
        EXPECT_EQ(host::file_digest(c.file.string()), std::nullopt) << c.file;
    }
    fs::remove_all(dir);
}

} // namespace

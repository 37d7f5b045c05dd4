// A module file checked before the system's loader maps it: a file cut short
// (an interrupted link, a full disk) is refused with the reason, whether it
// is loaded from the file itself or from a private copy, and never crashes
// the host.
#include "host/core/module.h"

#include <gtest/gtest.h>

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

} // namespace

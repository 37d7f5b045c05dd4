// The registry stand-in's `.reg` hive file reader on arbitrary text. A file
// it refuses leaves the hive in use as it was and gets a message naming the
// file; a file it takes comes back unchanged through a rewrite: after one
// change the stand-in writes the hive out, and that text must load again and
// be written out the same.
#include "fuzz/support.h"
#include "platform/host_hooks.h"
#include "platform/winapi.h"

namespace {

constexpr const char* marker_key = "SOFTWARE\\Tovrin";
constexpr BYTE marker_bytes[] = {0x5A};

// Sets one REG_BINARY value, creating its key; the stand-in writes the hive
// out to its file, if it has one.
void set_marker(const char* name) {
    HKEY key = nullptr;
    FUZZ_CHECK(RegCreateKeyExA(HKEY_CURRENT_USER, marker_key, 0, nullptr, 0, KEY_ALL_ACCESS,
                               nullptr, &key, nullptr) == ERROR_SUCCESS);
    FUZZ_CHECK(RegSetValueExA(key, name, 0, REG_BINARY, marker_bytes, sizeof marker_bytes) ==
               ERROR_SUCCESS);
    RegCloseKey(key);
}

// Whether the marker value is there.
bool has_marker(const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, marker_key, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
        return false;
    }
    DWORD size = 0;
    const bool found =
        RegQueryValueExA(key, name, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    return found;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path =
        fuzz::write_scratch_file("hive.reg", {reinterpret_cast<const char*>(data), size});
    platform::registry_use_memory();
    set_marker("kept on refusal");

    std::string error;
    if (!platform::registry_use_file(path, error)) {
        FUZZ_CHECK(error.starts_with(path + ": "));
        FUZZ_CHECK(has_marker("kept on refusal"));
        return 0;
    }
    set_marker("written out");
    const std::string first = fuzz::read_whole_file(path);
    FUZZ_CHECK(platform::registry_use_file(path, error));
    FUZZ_CHECK(has_marker("written out"));
    set_marker("written out");
    FUZZ_CHECK(fuzz::read_whole_file(path) == first);
    platform::registry_use_memory();
    return 0;
}

#include "module.h"

#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace host {

namespace {

uint32_t read_u32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t read_u16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

constexpr size_t file_header_size = 14; // "BM", size, reserved, pixel offset

} // namespace

bool read_bitmap_info(std::span<const uint8_t> dib, BitmapInfo& info) {
    if (dib.size() < 40 || read_u32(dib.data()) < 40) {
        return false;
    }
    const auto width = static_cast<int32_t>(read_u32(dib.data() + 4));
    const auto height = static_cast<int32_t>(read_u32(dib.data() + 8));
    const int32_t bits = read_u16(dib.data() + 14);
    if (width <= 0 || height == 0 || height == INT32_MIN || (bits != 8 && bits != 24)) {
        return false;
    }
    info = {.width = width,
            .height = height < 0 ? -height : height,
            .bits_per_pixel = bits,
            .top_down = height < 0};
    return true;
}

#if defined(_WIN32)

std::unique_ptr<Module> Module::open(const std::string& path, std::string& error) {
    HMODULE handle = LoadLibraryA(path.c_str());
    if (handle == nullptr) {
        error = path + ": cannot load module (error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    std::unique_ptr<Module> module(new Module);
    module->path_ = path;
    module->handle_ = handle;
    module->linkage_ =
        reinterpret_cast<const gauge::LinkageHead*>(GetProcAddress(handle, "Linkage"));
    module->imports_ =
        reinterpret_cast<gauge::ModuleImports*>(GetProcAddress(handle, "ImportTable"));
    if (module->linkage_ == nullptr || module->imports_ == nullptr) {
        error = path + ": not a gauge module (no Linkage or ImportTable export)";
        return nullptr;
    }
    return module;
}

namespace {

void unload(void* handle) {
    FreeLibrary(static_cast<HMODULE>(handle));
}

} // namespace

std::span<const uint8_t> Module::bitmap(int32_t id) const {
    auto handle = static_cast<HMODULE>(handle_);
    HRSRC info = FindResourceA(handle, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(2) /* bitmap */);
    if (info == nullptr) {
        return {};
    }
    HGLOBAL data = LoadResource(handle, info);
    const void* bytes = data != nullptr ? LockResource(data) : nullptr;
    if (bytes == nullptr) {
        return {};
    }
    return {static_cast<const uint8_t*>(bytes), SizeofResource(handle, info)};
}

#else

std::unique_ptr<Module> Module::open(const std::string& path, std::string& error) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        error = path + ": cannot load module (" + (why != nullptr ? why : "unknown error") + ")";
        return nullptr;
    }
    std::unique_ptr<Module> module(new Module);
    module->path_ = path;
    module->handle_ = handle;
    module->linkage_ = static_cast<const gauge::LinkageHead*>(dlsym(handle, "Linkage"));
    module->imports_ = static_cast<gauge::ModuleImports*>(dlsym(handle, "ImportTable"));
    module->resources_ = static_cast<const gauge::ModuleResource*>(dlsym(handle, "GaugeResources"));
    if (module->linkage_ == nullptr || module->imports_ == nullptr) {
        error = path + ": not a gauge module (no Linkage or ImportTable export)";
        return nullptr;
    }
    return module;
}

namespace {

void unload(void* handle) {
    dlclose(handle);
}

} // namespace

// Native modules carry whole .bmp files; the file header is dropped so that
// callers see the same DIB bytes a PE resource holds.
std::span<const uint8_t> Module::bitmap(int32_t id) const {
    for (const gauge::ModuleResource* r = resources_; r != nullptr && r->id != 0; ++r) {
        if (r->id == id && r->size > file_header_size && std::memcmp(r->bytes, "BM", 2) == 0) {
            return {r->bytes + file_header_size, r->size - file_header_size};
        }
    }
    return {};
}

#endif

std::unique_ptr<Module> Module::load(const std::string& path, std::string& error,
                                     const std::function<void(Module&)>& prepare) {
    std::unique_ptr<Module> module = open(path, error);
    if (!module) {
        return nullptr;
    }
    if (prepare) {
        prepare(*module);
    }
    if (module->linkage_->module_init != nullptr) {
        module->linkage_->module_init();
    }
    module->initialized_ = true;
    return module;
}

Module::~Module() {
    if (initialized_ && linkage_->module_deinit != nullptr) {
        linkage_->module_deinit();
    }
    if (handle_ != nullptr) {
        unload(handle_);
    }
}

std::vector<gauge::GaugeHeader*> Module::gauges() const {
    std::vector<gauge::GaugeHeader*> list;
    for (gauge::GaugeHeader* const* g = linkage_->gauges; *g != nullptr; ++g) {
        list.push_back(*g);
    }
    return list;
}

} // namespace host

// A loaded gauge module: its Linkage, ImportTable and bitmap resources.
#pragma once

#include "framework/resources.h"
#include "framework/services.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace host {

// Width, height and depth read from a DIB's info header.
struct BitmapInfo {
    int32_t width = 0;
    int32_t height = 0; // always positive; top-down DIBs are flagged
    int32_t bits_per_pixel = 0;
    bool top_down = false;
};

// The info header of a DIB (BITMAPINFOHEADER onwards, as PE resources hold
// it); false when the bytes are not a bitmap of a kind we can show.
bool read_bitmap_info(std::span<const uint8_t> dib, BitmapInfo& info);

// How Module::load maps a module file.
enum class LoadFrom {
    file, // the file itself
    // A private copy of the file's bytes, made for the load and deleted once
    // it is mapped: the module file may then be overwritten in place while the
    // module runs, and every load is a fresh image of what the file holds at
    // that moment, never one the system kept. Native builds; Windows keeps a
    // loaded module's file from being written, and loads the file itself.
    private_copy,
};

#if !defined(_WIN32)
// A digest of a module file's bytes, to tell whether it changed; empty when
// the file can't be read or is no module file (as Module::load reads it).
std::optional<size_t> file_digest(const std::string& path);
#endif

class Module {
  public:
    // Loads the module file, runs `prepare` on it (the host writes its
    // services table into ImportTable there; nothing of the module has run
    // yet) and then calls the module's module_init. On failure returns null
    // and says why in `error` (missing file, not a module, a file cut short
    // or changed while read, no Linkage or ImportTable export): the file's
    // bytes are read once and checked as a whole shared object before the
    // system's loader sees them. Every load of a module goes through here.
    static std::unique_ptr<Module> load(const std::string& path, std::string& error,
                                        const std::function<void(Module&)>& prepare = {},
                                        LoadFrom from = LoadFrom::file);
    // Loads the file and finds its exports, to read its records and
    // resources: module_init and every other routine of the module stay
    // uncalled (the services table is not written either).
    static std::unique_ptr<Module> open(const std::string& path, std::string& error,
                                        LoadFrom from = LoadFrom::file);
    // Calls module_deinit (when module_init was called), then unloads.
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    const std::string& path() const { return path_; }
    // The file_digest of the bytes loaded, when they were loaded from a
    // private copy (empty otherwise).
    std::optional<size_t> digest() const { return digest_; }
    // The system's handle of the loaded file: an HMODULE on Windows, else dlopen's.
    void* system_handle() const { return handle_; }
    const gauge::LinkageHead& linkage() const { return *linkage_; }
    gauge::ModuleImports& imports() { return *imports_; }

    // The gauge list of Linkage, read up to its first null entry.
    std::vector<gauge::GaugeHeader*> gauges() const;

    // The DIB bytes of BITMAP resource `id`, or empty when the module has none.
    std::span<const uint8_t> bitmap(int32_t id) const;

  private:
    Module() = default;
    std::string path_;
    std::optional<size_t> digest_;
    void* handle_ = nullptr;
    bool initialized_ = false; // module_init has run
    const gauge::LinkageHead* linkage_ = nullptr;
    gauge::ModuleImports* imports_ = nullptr;
#if !defined(_WIN32)
    const gauge::ModuleResource* resources_ = nullptr;
#endif
};

} // namespace host

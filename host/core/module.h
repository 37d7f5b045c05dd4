// A loaded gauge module: its Linkage, ImportTable and bitmap resources.
#pragma once

#include "framework/resources.h"
#include "framework/services.h"

#include <cstdint>
#include <memory>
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

class Module {
  public:
    // Loads the module file; on failure returns null and says why in `error`
    // (missing file, not a module, no Linkage or ImportTable export).
    static std::unique_ptr<Module> load(const std::string& path, std::string& error);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    const std::string& path() const { return path_; }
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
    void* handle_ = nullptr;
    const gauge::LinkageHead* linkage_ = nullptr;
    gauge::ModuleImports* imports_ = nullptr;
#if !defined(_WIN32)
    const gauge::ModuleResource* resources_ = nullptr;
#endif
};

} // namespace host

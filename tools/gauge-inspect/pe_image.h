// A PE32 or PE32+ file read in place, without loading or running it: its
// sections, exports, imports, bitmap resources and base relocations. Every
// read is bounds-checked; a malformed file raises InspectError.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace inspect {

// What is wrong with the file, in one line.
struct InspectError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One section header.
struct Section {
    std::string name;
    uint32_t virtual_address;
    uint32_t virtual_size; // bytes mapped; past raw_size they read as zero
    uint32_t raw_offset;
    uint32_t raw_size;
};

// One exported symbol; `name` is empty for an export by ordinal only.
struct Export {
    std::string name;
    uint32_t ordinal;
    uint32_t rva;
    std::string forwarder; // "DLL.symbol" when the export forwards
};

// One imported symbol: by name, or by ordinal when `name` is empty.
struct ImportedSymbol {
    std::string name;
    uint32_t ordinal;
};

// The symbols a module imports from one DLL.
struct ImportedDll {
    std::string dll;
    bool delayed; // bound on first call rather than at load
    std::vector<ImportedSymbol> symbols;
};

// One BITMAP resource: id (or name) and the header of its bitmap.
struct BitmapResource {
    uint32_t id;      // 0 when the resource is named
    std::string name; // set when the resource is named
    uint32_t language;
    int32_t width;
    int32_t height; // negative for a top-down bitmap
    uint16_t bits_per_pixel;
};

class PeImage {
  public:
    // Parses the headers and the section table of `file`, which must outlive
    // the image.
    explicit PeImage(std::span<const uint8_t> file);

    bool pe32_plus() const { return pe32_plus_; }
    uint32_t pointer_size() const { return pe32_plus_ ? 8 : 4; }
    uint16_t machine() const { return machine_; }
    uint64_t image_base() const { return image_base_; }
    // The Windows version the module asks for, and its subsystem's: "4.0".
    const std::string& os_version() const { return os_version_; }
    const std::string& subsystem_version() const { return subsystem_version_; }
    // True when the module has a TLS directory (data directory 9), which
    // the loader must set up for it.
    bool has_tls_directory() const;
    const std::vector<Section>& sections() const { return sections_; }

    std::vector<Export> exports() const;
    std::vector<ImportedDll> imports() const;
    std::vector<BitmapResource> bitmaps() const;
    // RVAs of the absolute addresses the loader relocates, in [begin, end).
    std::vector<uint32_t> relocations(uint32_t begin, uint32_t end) const;

    // Copies `size` bytes at `rva`; `what` names the data for the error.
    void read(uint32_t rva, void* out, uint32_t size, const char* what) const;
    uint8_t u8(uint32_t rva, const char* what) const;
    uint16_t u16(uint32_t rva, const char* what) const;
    uint32_t u32(uint32_t rva, const char* what) const;
    uint64_t u64(uint32_t rva, const char* what) const;
    double f64(uint32_t rva, const char* what) const;
    float f32(uint32_t rva, const char* what) const;
    // A pointer-sized field: the virtual address it holds.
    uint64_t pointer(uint32_t rva, const char* what) const;
    // The RVA of a non-null virtual address inside the image.
    uint32_t rva_of(uint64_t va, const char* what) const;
    // NUL-terminated text at `rva`, at most `limit` characters, as UTF-8.
    std::string text(uint32_t rva, const char* what, uint32_t limit = 4096) const;
    // Throws unless `size` bytes at `rva` are mapped; used before a table's
    // count is trusted.
    void check_range(uint32_t rva, uint64_t size, const char* what) const;

  private:
    struct Directory {
        uint32_t rva;
        uint32_t size;
    };
    Directory directory(uint32_t index) const;
    void add_delay_imports(std::vector<ImportedDll>& dlls) const;
    std::vector<ImportedSymbol> thunk_symbols(uint32_t table_rva, bool names_are_vas) const;
    bool locate(uint32_t rva, uint64_t size, uint64_t& offset, uint64_t& backed) const;

    std::span<const uint8_t> file_;
    bool pe32_plus_ = false;
    uint16_t machine_ = 0;
    uint64_t image_base_ = 0;
    uint32_t image_size_ = 0;
    uint32_t headers_size_ = 0;
    std::string os_version_;
    std::string subsystem_version_;
    std::vector<Directory> directories_;
    std::vector<Section> sections_;
};

// Errors name offsets in hex: "0x1a2b".
std::string hex(uint64_t value);

// 8-bit text from a module as UTF-8, each byte taken as Latin-1, so that any
// name reads back and prints.
std::string utf8_from_latin1(std::string_view text);

} // namespace inspect

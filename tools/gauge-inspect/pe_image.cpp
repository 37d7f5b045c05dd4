/*
 * Reads a PE image from its bytes without loading it. The constructor checks the headers by file
 * offset through FileReader and fills the directory and section tables. After that, reads are by
 * RVA: locate() maps a range to file bytes using those tables, and the number and text readers
 * build on it, throwing InspectError for a range outside the image's headers and sections. The
 * export, import, bitmap and relocation readers walk their directories with these reads and return
 * fresh lists, leaving the image unchanged.
 */
#include "pe_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace inspect {

namespace {

// PE constants this reader needs.
constexpr uint16_t optional_magic_pe32 = 0x10B;
constexpr uint16_t optional_magic_pe32_plus = 0x20B;
// Positions in the optional header's data directory array, fixed by the PE format; directory()
// takes them.
constexpr uint32_t directory_export = 0;
constexpr uint32_t directory_import = 1;
constexpr uint32_t directory_resource = 2;
constexpr uint32_t directory_relocation = 5;
constexpr uint32_t directory_tls = 9;
constexpr uint32_t directory_delay_import = 13;
constexpr uint32_t resource_type_bitmap = 2;
// Used in both fields of a resource entry. In the name field it marks an offset to a string rather
// than an id; in the data field it marks an offset to a subdirectory rather than to a data entry.
constexpr uint32_t resource_high_bit = 0x80000000;
// The two relocation types that patch a whole address, of 32 and 64 bits; relocations() keeps only
// these.
constexpr uint16_t relocation_highlow = 3;
constexpr uint16_t relocation_dir64 = 10;
constexpr uint32_t section_header_size = 40;

// Sanity limits on counts a file declares, so that a corrupt count is an
// error rather than an endless loop or a huge allocation.
constexpr uint32_t max_exports = 65536;
constexpr uint32_t max_import_dlls = 4096;
constexpr uint32_t max_imported_symbols = 65536;

// Little-endian reads from the raw file, for the headers.
class FileReader {
  public:
    explicit FileReader(std::span<const uint8_t> file) : file_(file) {}

    // Putting the number together from single bytes makes the result independent of the host's
    // byte order and alignment, and each byte is bounds-checked. Bytes 4D 5A give 0x5A4D.
    uint16_t u16(uint64_t offset, const char* what) const {
        return static_cast<uint16_t>(byte(offset, what) | byte(offset + 1, what) << 8);
    }
    uint32_t u32(uint64_t offset, const char* what) const {
        // The upper half is widened before the shift, since a uint16_t would be promoted to a
        // signed int and 0x8000 << 16 doesn't fit in one.
        return u16(offset, what) | static_cast<uint32_t>(u16(offset + 2, what)) << 16;
    }
    uint64_t u64(uint64_t offset, const char* what) const {
        return u32(offset, what) | static_cast<uint64_t>(u32(offset + 4, what)) << 32;
    }
    // The size is compared with what remains after `offset`, as adding the two could wrap around.
    // In a file of 0x200 bytes, 0x20 bytes at 0x1F0 fail because only 0x10 remain.
    void require(uint64_t offset, uint64_t size, const char* what) const {
        if (offset > file_.size() || size > file_.size() - offset) {
            throw InspectError(std::string("truncated file: ") + what + " at offset " +
                               hex(offset) + " runs past the end (" + hex(file_.size()) +
                               " bytes)");
        }
    }

  private:
    uint8_t byte(uint64_t offset, const char* what) const {
        require(offset, 1, what);
        return file_[offset];
    }
    std::span<const uint8_t> file_;
};

} // namespace

std::string hex(uint64_t value) {
    // The longest result is "0x", sixteen digits and the NUL, 19 bytes, so nothing is cut off.
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(value));
    return buffer;
}

// Names in a PE file have no declared encoding, but JSON strings must be UTF-8 and the JSON
// library's dump() throws on bytes that aren't. Treating the bytes as Latin-1 gives each of the
// 256 values a valid form.
std::string utf8_from_latin1(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            // Two bytes cover 0x80 to 0xFF: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
            out += static_cast<char>(0xC0 | byte >> 6);
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

// DOS stub, PE signature, file header, optional header, section table.
PeImage::PeImage(std::span<const uint8_t> file) : file_(file) {
    const FileReader in(file);
    if (in.u16(0, "DOS header") != 0x5A4D) {
        throw InspectError("not a PE module: no MZ signature");
    }
    // The DOS header's field at 0x3C holds the file offset of the PE signature; the offset is
    // unchecked input, which the next read tests against the file's size.
    const uint32_t pe = in.u32(0x3C, "DOS header");
    if (in.u32(pe, "PE signature") != 0x00004550) {
        throw InspectError("not a PE module: no PE signature at offset " + hex(pe));
    }
    // Widened first, so that an offset near 4 GB can't wrap when 4 is added.
    const uint64_t coff = uint64_t{pe} + 4;
    machine_ = in.u16(coff, "file header");
    const uint16_t section_count = in.u16(coff + 2, "file header");
    const uint16_t optional_size = in.u16(coff + 16, "file header");
    // The file header is 20 bytes long and the optional header follows it directly.
    const uint64_t optional = coff + 20;
    const uint16_t magic = in.u16(optional, "optional header");
    if (magic != optional_magic_pe32 && magic != optional_magic_pe32_plus) {
        throw InspectError("unknown optional header magic " + hex(magic));
    }
    pe32_plus_ = magic == optional_magic_pe32_plus;
    // PE32+ widens the image base to eight bytes by taking over the four-byte field before it, 24
    // to 31 against 28 to 31. Both layouts are back in step at offset 32, which is why the fields
    // read next need no such choice.
    image_base_ = pe32_plus_ ? in.u64(optional + 24, "optional header")
                             : in.u32(optional + 28, "optional header");
    // Major and minor version pairs, at the same offsets in both layouts.
    const auto version = [&](uint64_t at) {
        return std::to_string(in.u16(at, "optional header")) + "." +
               std::to_string(in.u16(at + 2, "optional header"));
    };
    os_version_ = version(optional + 40);
    subsystem_version_ = version(optional + 48);
    image_size_ = in.u32(optional + 56, "optional header");
    headers_size_ = in.u32(optional + 60, "optional header");
    // Four stack and heap sizes grow from four to eight bytes in PE32+, which moves the
    // directories from 96 to 112. The four bytes just before them hold their count.
    const uint64_t directories_at = optional + (pe32_plus_ ? 112 : 96);
    // The format defines 16 directories, so a larger declared count is cut to 16 instead of being
    // refused.
    const uint32_t directory_count =
        std::min<uint32_t>(in.u32(directories_at - 4, "optional header"), 16);
    // The directories have to end inside the declared optional header. With 16 of them PE32 needs
    // 96 + 128 = 224 bytes and PE32+ needs 240.
    if (directories_at + 8ull * directory_count > optional + optional_size) {
        throw InspectError("optional header too small for its " + std::to_string(directory_count) +
                           " data directories");
    }
    for (uint32_t i = 0; i < directory_count; ++i) {
        directories_.push_back({.rva = in.u32(directories_at + 8 * i, "data directory"),
                                .size = in.u32(directories_at + 8 * i + 4, "data directory")});
    }

    const uint64_t table = optional + optional_size;
    // Checks the whole table at once. The loop depends on it, because it takes the section name
    // straight from the file's memory without going through the reader.
    in.require(table, uint64_t{section_count} * section_header_size, "section table");
    for (uint32_t i = 0; i < section_count; ++i) {
        const uint64_t at = table + uint64_t{i} * section_header_size;
        // Up to eight bytes, NUL-padded; kept printable for messages.
        std::string name(reinterpret_cast<const char*>(file.data() + at), 8);
        // A name that fills all eight bytes has no NUL, so the length falls back to 8; ".text" is
        // cut to 5.
        name.resize(name.find('\0') == std::string::npos ? 8 : name.find('\0'));
        std::replace_if(
            name.begin(), name.end(), [](char c) { return c < 0x20 || c > 0x7E; }, '?');
        Section section = {.name = name,
                           .virtual_address = in.u32(at + 12, "section header"),
                           .virtual_size = in.u32(at + 8, "section header"),
                           .raw_offset = in.u32(at + 20, "section header"),
                           .raw_size = in.u32(at + 16, "section header")};
        // A zero virtual size (some older linkers) means the raw size.
        if (section.virtual_size == 0) {
            // This has to come before the range check below, and locate() needs it too: a size of
            // zero would match no range and hide the section's data.
            section.virtual_size = section.raw_size;
        }
        // With this established, locate() can hand out offsets into raw data without testing them
        // against the file again. Sections without raw data are let through whatever their offset
        // says.
        if (section.raw_size > 0 && (section.raw_offset > file.size() ||
                                     section.raw_size > file.size() - section.raw_offset)) {
            throw InspectError("section " + section.name + " data (offset " +
                               hex(section.raw_offset) + ", " + hex(section.raw_size) +
                               " bytes) lies outside the file");
        }
        // The sum is made in 64 bits; in 32 bits an address near the top could wrap to a small
        // number and pass.
        if (uint64_t{section.virtual_address} + section.virtual_size > image_size_) {
            throw InspectError("section " + section.name + " at RVA " +
                               hex(section.virtual_address) + " lies outside the image (" +
                               hex(image_size_) + " bytes)");
        }
        sections_.push_back(section);
    }
}

// A directory beyond the declared count reads as {0, 0}, the same as one present but empty, so
// callers need a single test for absence.
PeImage::Directory PeImage::directory(uint32_t index) const {
    return index < directories_.size() ? directories_[index] : Directory{0, 0};
}

bool PeImage::has_tls_directory() const {
    const Directory tls = directory(directory_tls);
    return tls.rva != 0 || tls.size != 0;
}

// The headers map at RVA 0; otherwise one section must hold the whole range.
bool PeImage::locate(uint32_t rva, uint64_t size, uint64_t& offset, uint64_t& backed) const {
    const uint64_t end = uint64_t{rva} + size;
    if (end <= headers_size_ && end <= file_.size()) {
        offset = rva;
        backed = size;
        return true;
    }
    for (const Section& s : sections_) {
        // A range that starts in one section and runs into the next is refused, even if the two
        // are adjacent.
        if (rva >= s.virtual_address && end <= uint64_t{s.virtual_address} + s.virtual_size) {
            const uint64_t into = rva - s.virtual_address;
            offset = s.raw_offset + into;
            // A section can be larger in memory than in the file. For one at 0x2000 with 0x200 raw
            // bytes and a virtual size of 0x1000, eight bytes at 0x21FC start 0x1FC in, so four
            // are backed and four read as zero.
            backed = into >= s.raw_size ? 0 : std::min<uint64_t>(size, s.raw_size - into);
            return true;
        }
    }
    return false;
}

// Also called on its own for whole tables, so that a bad address or size is reported under the
// table's name before its entries are read.
void PeImage::check_range(uint32_t rva, uint64_t size, const char* what) const {
    uint64_t offset = 0;
    uint64_t backed = 0;
    if (!locate(rva, size, offset, backed)) {
        throw InspectError(std::string(what) + " at RVA " + hex(rva) + " (" + hex(size) +
                           " bytes) is outside every section");
    }
}

void PeImage::read(uint32_t rva, void* out, uint32_t size, const char* what) const {
    uint64_t offset = 0;
    uint64_t backed = 0;
    // Throws for a bad range, so the locate() call after it is known to succeed and its result
    // needn't be tested.
    check_range(rva, size, what);
    locate(rva, size, offset, backed);
    std::memcpy(out, file_.data() + offset, backed);
    // Fills the part the file doesn't hold with zeros, as the loader would in memory.
    std::memset(static_cast<uint8_t*>(out) + backed, 0, size - backed);
}

uint8_t PeImage::u8(uint32_t rva, const char* what) const {
    uint8_t value = 0;
    read(rva, &value, 1, what);
    return value;
}

uint16_t PeImage::u16(uint32_t rva, const char* what) const {
    uint8_t b[2];
    read(rva, b, 2, what);
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}

uint32_t PeImage::u32(uint32_t rva, const char* what) const {
    uint8_t b[4];
    read(rva, b, 4, what);
    // Only the top byte needs the cast: shifted by 24 as a signed int, a value of 0x80 or more
    // would overflow.
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

uint64_t PeImage::u64(uint32_t rva, const char* what) const {
    return u32(rva, what) | static_cast<uint64_t>(u32(rva + 4, what)) << 32;
}

double PeImage::f64(uint32_t rva, const char* what) const {
    const uint64_t bits = u64(rva, what);
    double value = 0;
    // Copying the bits is the defined way to reinterpret them; a pointer cast would break the
    // aliasing rules.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

float PeImage::f32(uint32_t rva, const char* what) const {
    const uint32_t bits = u32(rva, what);
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Widens a 32-bit pointer to 64 bits so callers can treat both formats alike. They advance through
// tables by pointer_size().
uint64_t PeImage::pointer(uint32_t rva, const char* what) const {
    return pe32_plus_ ? u64(rva, what) : u32(rva, what);
}

// Turns an absolute address, as stored in the image for its preferred base, into an RVA. With base
// 0x10000000 and size 0x8000, 0x10001234 gives 0x1234. The first comparison keeps the subtraction
// from wrapping, and the second keeps the difference within 32 bits.
uint32_t PeImage::rva_of(uint64_t va, const char* what) const {
    if (va < image_base_ || va - image_base_ >= image_size_) {
        throw InspectError(std::string(what) + " pointer " + hex(va) + " is outside the image (" +
                           hex(image_base_) + " + " + hex(image_size_) + ")");
    }
    return static_cast<uint32_t>(va - image_base_);
}

// Reads one byte at a time, because the length isn't known until the NUL turns up. `limit` counts
// the characters before the NUL, hence the <=: a string of exactly `limit` characters still gets
// its terminator read. The limit applies to raw bytes, before the conversion to UTF-8.
std::string PeImage::text(uint32_t rva, const char* what, uint32_t limit) const {
    std::string result;
    for (uint32_t i = 0; i <= limit; ++i) {
        uint64_t offset = 0;
        uint64_t backed = 0;
        if (!locate(rva + i, 1, offset, backed)) {
            throw InspectError(std::string(what) + " at RVA " + hex(rva) +
                               " has no terminating NUL inside its section");
        }
        // A byte in the section's zero-filled part counts as the NUL, so a string ending exactly
        // at the end of the raw data is accepted.
        const char c = backed ? static_cast<char>(file_[offset]) : '\0';
        if (c == '\0') {
            return utf8_from_latin1(result);
        }
        result += c;
    }
    throw InspectError(std::string(what) + " at RVA " + hex(rva) + " is longer than " +
                       std::to_string(limit) + " characters");
}

// Address table, name table and ordinal table of the export directory.
std::vector<Export> PeImage::exports() const {
    const Directory dir = directory(directory_export);
    if (dir.rva == 0 || dir.size == 0) {
        return {};
    }
    const uint32_t base = u32(dir.rva + 16, "export directory");
    const uint32_t function_count = u32(dir.rva + 20, "export directory");
    const uint32_t name_count = u32(dir.rva + 24, "export directory");
    const uint32_t functions = u32(dir.rva + 28, "export directory");
    const uint32_t names = u32(dir.rva + 32, "export directory");
    const uint32_t ordinals = u32(dir.rva + 36, "export directory");
    // Tested before the counts are used, as function_count sizes the vector below and name_count
    // bounds a loop.
    if (function_count > max_exports || name_count > max_exports) {
        throw InspectError("export directory claims " + std::to_string(function_count) +
                           " functions and " + std::to_string(name_count) + " names");
    }
    check_range(functions, 4ull * function_count, "export address table");
    // Indexed by position in the address table. Functions exported by ordinal alone keep an empty
    // name.
    std::vector<std::string> name_of(function_count);
    for (uint32_t i = 0; i < name_count; ++i) {
        // The ordinal table runs parallel to the name table and holds plain indices, without the
        // base added: name i belongs to function ordinals[i].
        const uint16_t index = u16(ordinals + 2 * i, "export ordinal table");
        if (index >= function_count) {
            throw InspectError("export name " + std::to_string(i) + " refers to function " +
                               std::to_string(index) + " of " + std::to_string(function_count));
        }
        // If several names refer to one function, the last one read replaces the others.
        name_of[index] = text(u32(names + 4 * i, "export name table"), "export name");
    }
    std::vector<Export> result;
    for (uint32_t i = 0; i < function_count; ++i) {
        const uint32_t rva = u32(functions + 4 * i, "export address table");
        if (rva == 0) {
            continue; // an unused ordinal
        }
        // An address inside the export directory itself isn't code or data but the text of a
        // forwarder. Testing rva >= dir.rva first keeps the subtraction from wrapping.
        const bool forwards = rva >= dir.rva && rva - dir.rva < dir.size;
        // The ordinal comes from the slot, so skipped slots still count: with base 1, the entry at
        // index 2 has ordinal 3 even if index 1 is unused.
        result.push_back({.name = name_of[i],
                          .ordinal = base + i,
                          .rva = rva,
                          .forwarder = forwards ? text(rva, "export forwarder") : ""});
    }
    return result;
}

// One lookup table of thunks: by ordinal (top bit set) or by hint/name. Old
// delay-load descriptors hold virtual addresses where new ones hold RVAs.
std::vector<ImportedSymbol> PeImage::thunk_symbols(uint32_t table_rva, bool names_are_vas) const {
    const uint32_t step = pointer_size();
    const uint64_t ordinal_flag = pe32_plus_ ? 0x8000000000000000ull : 0x80000000ull;
    std::vector<ImportedSymbol> symbols;
    for (uint32_t i = 0;; ++i) {
        if (i == max_imported_symbols) {
            throw InspectError("import lookup table at RVA " + hex(table_rva) +
                               " is not terminated");
        }
        // The table carries no count and ends at a zero entry, so the cap above is what stops a
        // table without one.
        const uint64_t thunk = pointer(table_rva + i * step, "import lookup table");
        if (thunk == 0) {
            return symbols;
        }
        // The flag is the top bit of the entry's own width, and the ordinal is the low 16 bits: in
        // PE32, 0x80000007 is ordinal 7.
        if (thunk & ordinal_flag) {
            symbols.push_back({.name = "", .ordinal = static_cast<uint32_t>(thunk & 0xFFFF)});
        } else {
            const uint32_t hint_name = names_are_vas ? rva_of(thunk, "import name")
                                                     : static_cast<uint32_t>(thunk & 0x7FFFFFFF);
            // A 16-bit hint precedes the name and is skipped by the + 2.
            symbols.push_back({.name = text(hint_name + 2, "import name"), .ordinal = 0});
        }
    }
}

// The import descriptors, then the delay-load ones.
std::vector<ImportedDll> PeImage::imports() const {
    std::vector<ImportedDll> dlls;
    const Directory dir = directory(directory_import);
    // The directory's size only tells whether there is one. The end of the list is the empty
    // descriptor tested below.
    for (uint32_t i = 0; dir.rva != 0 && dir.size != 0; ++i) {
        if (i == max_import_dlls) {
            throw InspectError("import directory is not terminated");
        }
        const uint32_t at = dir.rva + 20 * i;
        const uint32_t lookup = u32(at, "import descriptor");
        const uint32_t name = u32(at + 12, "import descriptor");
        const uint32_t thunks = u32(at + 16, "import descriptor");
        if (name == 0 && thunks == 0) {
            break;
        }
        // The lookup table is preferred, but some linkers leave its field zero. The thunk table,
        // which holds the same entries until the loader overwrites them with addresses, then takes
        // its place.
        dlls.push_back({.dll = text(name, "import DLL name"),
                        .delayed = false,
                        .symbols = thunk_symbols(lookup != 0 ? lookup : thunks, false)});
    }
    add_delay_imports(dlls);
    return dlls;
}

// Appends to the list instead of returning one, so delayed DLLs follow the ordinary ones. A DLL
// imported both ways gets two entries.
void PeImage::add_delay_imports(std::vector<ImportedDll>& dlls) const {
    const Directory dir = directory(directory_delay_import);
    for (uint32_t i = 0; dir.rva != 0 && dir.size != 0; ++i) {
        if (i == max_import_dlls) {
            throw InspectError("delay import directory is not terminated");
        }
        const uint32_t at = dir.rva + 32 * i;
        const uint32_t attributes = u32(at, "delay import descriptor");
        const uint32_t name = u32(at + 4, "delay import descriptor");
        const uint32_t lookup = u32(at + 16, "delay import descriptor");
        if (name == 0) {
            break;
        }
        // Attribute bit 0 clear: the fields are virtual addresses.
        const bool vas = (attributes & 1) == 0;
        // The choice is made for each descriptor separately. `vas` goes on to thunk_symbols() as
        // well, because the name addresses inside the table follow the same convention as the
        // descriptor's fields.
        const auto to_rva = [&](uint32_t field, const char* what) {
            return vas ? rva_of(field, what) : field;
        };
        dlls.push_back({.dll = text(to_rva(name, "delay import DLL name"), "delay import DLL name"),
                        .delayed = true,
                        .symbols = thunk_symbols(to_rva(lookup, "delay import name table"), vas)});
    }
}

// Resource tree: type RT_BITMAP, then one level of ids or names, then one of
// languages, whose data entries hold the bitmap's info header.
std::vector<BitmapResource> PeImage::bitmaps() const {
    const Directory dir = directory(directory_resource);
    if (dir.rva == 0 || dir.size == 0) {
        return {};
    }
    struct Entry {
        uint32_t name;
        uint32_t data;
    };
    // Lists one directory of the tree; offsets are relative to the start of the resource
    // directory. Its 16-byte header ends with two counts, named entries and then entries with ids,
    // and their eight-byte records follow in one run, so 2 named and 3 with ids are read as 5.
    const auto entries = [&](uint32_t offset) {
        const uint32_t at = dir.rva + offset;
        const uint32_t count =
            u16(at + 12, "resource directory") + u16(at + 14, "resource directory");
        std::vector<Entry> list;
        for (uint32_t i = 0; i < count; ++i) {
            list.push_back({.name = u32(at + 16 + 8 * i, "resource entry"),
                            .data = u32(at + 20 + 8 * i, "resource entry")});
        }
        return list;
    };
    const auto subdirectory = [](const Entry& entry) {
        if (!(entry.data & resource_high_bit)) {
            throw InspectError("resource entry " + hex(entry.name) +
                               " holds data where a directory belongs");
        }
        // The marker bit has to be stripped, as entries() expects a plain offset.
        return entry.data & ~resource_high_bit;
    };
    std::vector<BitmapResource> result;
    for (const Entry& type : entries(0)) {
        // A type given by name has the high bit set in this field, so it can't equal the bitmap id
        // and is skipped too.
        if (type.name != resource_type_bitmap) {
            continue;
        }
        for (const Entry& id : entries(subdirectory(type))) {
            std::string name;
            if (id.name & resource_high_bit) {
                // A counted UTF-16 name; kept as ASCII, others as '?'.
                const uint32_t at = dir.rva + (id.name & ~resource_high_bit);
                const uint16_t length = u16(at, "resource name");
                for (uint32_t c = 0; c < length; ++c) {
                    const uint16_t unit = u16(at + 2 + 2 * c, "resource name");
                    name += unit < 0x80 ? static_cast<char>(unit) : '?';
                }
            }
            for (const Entry& language : entries(subdirectory(id))) {
                if (language.data & resource_high_bit) {
                    throw InspectError("bitmap resource " + hex(id.name) +
                                       " has a directory where its data belongs");
                }
                // Two kinds of address meet here: the entry's own place is relative to the
                // resource directory, but the data address stored in it is an ordinary RVA and
                // takes no offset.
                const uint32_t entry = dir.rva + language.data;
                const uint32_t data = u32(entry, "resource data entry");
                const uint32_t size = u32(entry + 4, "resource data entry");
                const uint32_t header_size = u32(data, "bitmap header");
                // BITMAPCOREHEADER (16-bit sizes) or BITMAPINFOHEADER and its successors.
                const bool core = header_size == 12;
                // Besides the 12-byte core header, only headers of 40 bytes or more have the
                // fields read below at their places. The header must also fit in the resource's
                // declared size.
                if ((!core && header_size < 40) || header_size > size) {
                    throw InspectError("bitmap resource " + hex(id.name) + " has a header of " +
                                       std::to_string(header_size) + " bytes in " +
                                       std::to_string(size));
                }
                // Core headers have unsigned 16-bit dimensions, so their height can't be negative.
                // The longer headers have signed 32-bit ones, and a negative height is passed on
                // as it is for inspect_module() to interpret. A bitmap with a name gets id 0,
                // because its id field held a string offset.
                result.push_back({
                    .id = name.empty() ? id.name : 0,
                    .name = name,
                    .language = language.name,
                    .width = core ? int32_t{u16(data + 4, "bitmap header")}
                                  : static_cast<int32_t>(u32(data + 4, "bitmap header")),
                    .height = core ? int32_t{u16(data + 6, "bitmap header")}
                                   : static_cast<int32_t>(u32(data + 8, "bitmap header")),
                    .bits_per_pixel = u16(data + (core ? 10 : 14), "bitmap header"),
                });
            }
        }
    }
    return result;
}

// Base relocation blocks: a page RVA, the block size, then 16-bit entries of
// type (top four bits) and offset in the page.
std::vector<uint32_t> PeImage::relocations(uint32_t begin, uint32_t end) const {
    // Returns, in ascending order, the RVAs in [begin, end) that hold an address the loader would
    // adjust. An image without relocations gives an empty list.
    const Directory dir = directory(directory_relocation);
    std::vector<uint32_t> result;
    if (dir.rva == 0) {
        return result;
    }
    check_range(dir.rva, dir.size, "base relocation directory");
    const uint64_t last = uint64_t{dir.rva} + dir.size;
    // Counting in 64 bits keeps `at += size` from wrapping with a huge block size; the loop simply
    // ends. Fewer than 8 bytes left over can't hold a block header and are ignored.
    for (uint64_t at = dir.rva; at + 8 <= last;) {
        const uint32_t page = u32(static_cast<uint32_t>(at), "base relocation block");
        const uint32_t size = u32(static_cast<uint32_t>(at + 4), "base relocation block");
        // The size includes the 8-byte header. A smaller one is invalid, and zero would keep the
        // loop on the same block forever.
        if (size < 8) {
            throw InspectError("base relocation block at RVA " + hex(at) + " has size " +
                               std::to_string(size));
        }
        for (uint32_t e = 8; e + 2 <= size; e += 2) {
            const uint16_t entry = u16(static_cast<uint32_t>(at + e), "base relocation");
            // With page 0x1000, entry 0x3124 splits into type 3 and offset 0x124, which gives RVA
            // 0x1124.
            const uint16_t type = entry >> 12;
            const uint32_t rva = page + (entry & 0xFFF);
            // Entries of type 0, which pad a block to a multiple of four bytes, drop out here
            // along with the partial-address types.
            if ((type == relocation_highlow || type == relocation_dir64) && rva >= begin &&
                rva < end) {
                result.push_back(rva);
            }
        }
        at += size;
    }
    // Sorted because neither the blocks nor the entries in them are checked for order. Duplicates
    // are kept.
    std::sort(result.begin(), result.end());
    return result;
}

} // namespace inspect

// gauge-inspect on small synthetic modules: a well-formed one that carries
// every record kind, in both layouts, and broken copies of it that must give
// an error, never a crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "inspect.h"
#include "record_layout.h"

namespace {

using inspect::Json;
using inspect::RecordLayout;

// File offsets in the images ModuleBuilder writes.
constexpr uint32_t pe_offset = 0x40;
// The PE signature takes 4 bytes and the COFF file header 20, so the optional header starts at
// 0x40 + 24 = 0x58.
constexpr uint32_t optional_offset = pe_offset + 24;
// SizeOfImage sits 56 bytes into the optional header in PE32 and PE32+ alike, so one constant
// serves both layouts.
constexpr uint32_t size_of_image_offset = optional_offset + 56;
constexpr uint32_t section_rva = 0x1000;
// The headers must end before this offset. The larger case, PE32+, ends at 0x58 + 240 + 40 =
// 0x170, which leaves room for no more than three further 40-byte section headers.
constexpr uint32_t section_file_offset = 0x200;
// Fits in 32 bits, so the same base can be stored in the 4-byte field of PE32 and the 8-byte field
// of PE32+.
constexpr uint64_t image_base = 0x10000000;

// A minimal PE32 or PE32+ DLL: headers and one section at RVA 0x1000 whose
// virtual size is exactly its contents, starting with an export directory
// for Linkage and ImportTable.
class ModuleBuilder {
  public:
    // The export block is reserved up front, so the first alloc returns RVA 0x1080 and build() can
    // fill the block in later without moving any record.
    explicit ModuleBuilder(bool pe32_plus) : pe32_plus_(pe32_plus), data_(export_block_size) {}

    const RecordLayout& layout() const {
        return pe32_plus_ ? inspect::layout64 : inspect::layout32;
    }

    // Appends `size` zero bytes, 8-aligned; returns their RVA.
    uint32_t alloc(uint32_t size) {
        // Rounds the end of the data up to a multiple of 8: after 140 bytes the next block starts
        // at 144, RVA 0x1090. Padding goes before a block and never after it, so the last block
        // ends exactly where the section ends.
        data_.resize((data_.size() + 7) & ~size_t{7});
        const auto rva = static_cast<uint32_t>(section_rva + data_.size());
        data_.resize(data_.size() + size);
        return rva;
    }
    // Appends text, with or without its NUL.
    uint32_t text(const std::string& s, bool nul = true) {
        // Without the NUL, text that is the last allocation has no zero after it inside the
        // section. Any later alloc could add zero padding behind it and so terminate it.
        const uint32_t rva = alloc(static_cast<uint32_t>(s.size() + (nul ? 1 : 0)));
        std::memcpy(at(rva), s.data(), s.size());
        return rva;
    }
    // The whole range must lie in space that alloc has already handed out, because at() looks up
    // its first byte only.
    void bytes(uint32_t rva, const void* source, size_t size) {
        std::memcpy(at(rva), source, size);
    }
    void u32(uint32_t rva, uint32_t value) { bytes(rva, &value, 4); }
    void f64(uint32_t rva, double value) { std::memcpy(at(rva), &value, 8); }
    // A pointer field holding the virtual address of `target` (0 = null).
    void pointer(uint32_t rva, uint32_t target) {
        // Null has to stay 0 in the file. Adding the base would turn it into the address of the
        // image's own headers.
        raw_pointer(rva, target ? image_base + target : 0);
    }
    // Writes `va` as it is, so a test can store an address outside the image. The copy takes the
    // low pointer_size bytes, which relies on a little-endian host.
    void raw_pointer(uint32_t rva, uint64_t va) {
        std::memcpy(at(rva), &va, layout().pointer_size);
    }

    // Takes RVAs and only remembers them; they reach the export address table when build() runs.
    void set_exports(uint32_t linkage, uint32_t import_table) {
        linkage_ = linkage;
        import_table_ = import_table;
    }

    // Record changes must be made before this call, since the returned file is a copy. The records
    // stay in data_, so the builder can be changed and built again.
    std::vector<uint8_t> build() {
        write_exports();
        // This size goes into the section header unrounded, so a read past the last record falls
        // outside the section instead of into padding.
        const auto section_size = static_cast<uint32_t>(data_.size());
        // Rounds up to the 0x200 file alignment: 0x201 bytes become 0x400. The file vector starts
        // zeroed, so the gap after the data reads as zeros.
        const uint32_t raw_size = (section_size + 0x1FF) & ~0x1FFu;
        // The fixed part is 112 or 96 bytes, followed by 16 data directories of 8 bytes: 112 + 128
        // = 240 and 96 + 128 = 224.
        const uint32_t optional_size = pe32_plus_ ? 240 : 224;
        std::vector<uint8_t> file(section_file_offset + raw_size);
        const auto put16 = [&](uint32_t off, uint16_t v) { std::memcpy(&file[off], &v, 2); };
        const auto put32 = [&](uint32_t off, uint32_t v) { std::memcpy(&file[off], &v, 4); };
        put16(0, 0x5A4D);
        put32(0x3C, pe_offset);
        put32(pe_offset, 0x00004550);
        // Machine type: x64 for PE32+, i386 for PE32.
        put16(pe_offset + 4, pe32_plus_ ? 0x8664 : 0x14C);
        put16(pe_offset + 6, 1);
        put16(pe_offset + 20, static_cast<uint16_t>(optional_size));
        // Characteristics: DLL (0x2000), 32-bit machine (0x0100) and executable image (0x0002).
        put16(pe_offset + 22, 0x2102);
        put16(optional_offset, pe32_plus_ ? 0x20B : 0x10B);
        if (pe32_plus_) {
            // PE32+ has no BaseOfData field, so its 8-byte image base starts at 24, where PE32
            // keeps that field; the 4-byte base of PE32 follows at 28.
            std::memcpy(&file[optional_offset + 24], &image_base, 8);
        } else {
            put32(optional_offset + 28, static_cast<uint32_t>(image_base));
        }
        put32(optional_offset + 32, 0x1000);
        put32(optional_offset + 36, 0x200);
        // The page before the section plus the section rounded up to whole pages: 0x900 bytes of
        // data give 0x1000 + 0x1000 = 0x2000.
        put32(size_of_image_offset, section_rva + ((section_size + 0xFFF) & ~0xFFFu));
        put32(optional_offset + 60, section_file_offset);
        const uint32_t directories = optional_offset + (pe32_plus_ ? 112 : 96);
        // The directory count is the last field before the directory array in both layouts, hence
        // the step back of 4.
        put32(directories - 4, 16);
        // Directory 0 is the export directory, which write_exports() puts at the very start of the
        // section.
        put32(directories, section_rva);
        put32(directories + 4, export_block_size);
        const uint32_t section = optional_offset + optional_size;
        std::memcpy(&file[section], ".data", 5);
        put32(section + 8, section_size);
        put32(section + 12, section_rva);
        put32(section + 16, raw_size);
        put32(section + 20, section_file_offset);
        std::memcpy(&file[section_file_offset], data_.data(), data_.size());
        return file;
    }

  private:
    // Must cover everything write_exports() places: the 40-byte directory, its tables up to offset
    // 60, and the names, the last of which ends at 80 + 8 = 88. Growing the names past 128 would
    // overwrite the first record.
    static constexpr uint32_t export_block_size = 128;

    // An RVA below the section wraps to a huge index, so vector::at throws for it just as for one
    // past the end. The pointer is good only until the next alloc, which may move the data; that
    // is why callers keep RVAs.
    uint8_t* at(uint32_t rva) { return &data_.at(rva - section_rva); }

    // Export directory, two functions, two sorted names, then the names.
    void write_exports() {
        const uint32_t dir = section_rva;
        u32(dir + 16, 1);             // ordinal base
        u32(dir + 20, 2);             // functions
        u32(dir + 24, 2);             // names
        u32(dir + 28, dir + 40);      // address table
        u32(dir + 32, dir + 48);      // name table
        u32(dir + 36, dir + 56);      // ordinal table
        u32(dir + 40, import_table_); // ordinal 1
        u32(dir + 44, linkage_);      // ordinal 2
        u32(dir + 48, dir + 64);
        u32(dir + 52, dir + 80);
        // Two 16-bit entries written as one little-endian word: the low half is 0, the high half
        // is 1. The entries are indexes into the address table, without the ordinal base.
        u32(dir + 56, 0x00010000); // name 0 -> function 0, name 1 -> function 1
        // The count of 12 includes the NUL, as does the 8 for "Linkage". The names are in
        // ascending order because PE lookups by name use a binary search.
        std::memcpy(at(dir + 64), "ImportTable", 12);
        std::memcpy(at(dir + 80), "Linkage", 8);
    }

    bool pe32_plus_;
    std::vector<uint8_t> data_;
    uint32_t linkage_ = 0;
    uint32_t import_table_ = 0;
};

// A one-gauge module: a static-image root over an icon with a failure list,
// a needle with two calibration points and a string with one highlight, and
// a four-record mouse map in the header when the version is 700.
struct Fixture {
    ModuleBuilder pe;
    // RVAs of records that tests modify after construction, by writing through `pe` before the
    // file is built.
    uint32_t header = 0, root = 0, icon = 0, icon_children = 0, mouse_map = 0;

    // Records are laid out leaves first, so each pointer's target already has an RVA when the
    // pointer is written. The elements' links back to the header are the exception and are filled
    // in once it exists.
    Fixture(bool pe32_plus, uint32_t version) : pe(pe32_plus) {
        const RecordLayout& l = pe.layout();
        const uint32_t p = l.pointer_size;
        // One block of zeros stands in for every routine and callback. The report shows them only
        // as present or not, so any non-null address inside the section will do.
        const uint32_t code = pe.alloc(16);

        // Room for two 12-byte entries, of which one is filled; the zeroed second one ends the
        // list.
        const uint32_t failures = pe.alloc(2 * 12);
        pe.u32(failures, 1);
        pe.u32(failures + 4, 3);
        icon = element(4, 0x2000, 176);
        pe.pointer(icon + l.element.failures, failures);
        pe.u32(icon + l.icon.source, 331);
        pe.u32(icon + l.icon.switch_mode, 1);
        pe.f64(icon + l.icon.scale, 16384.0);
        pe.u32(icon + l.icon.image_count, 2);

        // Each point is 24 bytes: x at 0, y at 4, left zero here, and the value as a double at 8.
        const uint32_t points = pe.alloc(2 * 24);
        pe.u32(points, 10);
        pe.f64(points + 8, 0.0);
        pe.u32(points + 24, 90);
        pe.f64(points + 24 + 8, 100.0);
        const uint32_t needle = element(1, 0x3000, 272);
        pe.u32(needle + l.needle.source, 138);
        pe.pointer(needle + l.needle.calibration, points);
        pe.u32(needle + l.needle.calibration_count, 2);
        pe.pointer(needle + l.needle.value_callback, code);

        // The second entry, from offset 12, has -1 for both first and last. It ends the list, so
        // the report shows one highlight.
        const uint32_t highlights = pe.alloc(2 * 12);
        pe.u32(highlights, 4);
        pe.u32(highlights + 4, 0);
        pe.u32(highlights + 8, 1);
        pe.u32(highlights + 16, ~0u);
        pe.u32(highlights + 20, ~0u);
        // An image id of all ones is read back as -1, which the tests check.
        const uint32_t string = element(2, ~0u, 392);
        pe.u32(string + l.string.sources, 23);
        pe.pointer(string + l.string.text_callback, code);
        // Seven bytes, so that the NUL after "Tahoma" is copied too.
        pe.bytes(string + l.string.font_name, "Tahoma", 7);
        pe.u32(string + l.string.max_chars, 6);
        pe.pointer(string + l.string.highlights, highlights);

        // Broken cases overwrite this entry to give the icon a child. In the 32-bit layout they
        // use, the 4 bytes of padding before the next block then act as the null that ends the
        // list.
        icon_children = pe.alloc(p); // empty: its one entry is null
        pe.pointer(icon + l.element.children, icon_children);
        // Three children and a fourth, zeroed pointer that ends the list.
        const uint32_t children = pe.alloc(4 * p);
        pe.pointer(children, icon);
        pe.pointer(children + p, needle);
        pe.pointer(children + 2 * p, string);
        root = element(0, 0x1000, 104);
        pe.pointer(root + l.element.children, children);

        // The first three records get kinds 1, 2 and 3. The fourth stays zero, which reads back as
        // "list_end", so the report lists four records in all.
        mouse_map = pe.alloc(4 * l.mouse_rect.size);
        const uint32_t child = mouse_map + l.mouse_rect.size;
        pe.u32(mouse_map, 1);
        pe.u32(child, 2);
        // Offsets 4 to 16 hold the box. The first two values stay zero, so it reads back as [0, 0,
        // 35, 113].
        pe.u32(child + 12, 35);
        pe.u32(child + 16, 113);
        pe.u32(child + 20, 5);
        pe.u32(child + 28, 0x20000000);
        pe.u32(child + 32, 0x10022);
        pe.u32(mouse_map + 2 * l.mouse_rect.size, 3);

        const uint32_t roots = pe.alloc(p);
        pe.pointer(roots, root);
        header = pe.alloc(version == 700 ? 30 * 4 + 8 * p : 22 * 4 + 8 * p);
        pe.u32(header, version);
        pe.pointer(header + l.header.name, pe.text("Test gauge"));
        pe.pointer(header + l.header.root_list, roots);
        // The routine pointers are consecutive, so stepping by the pointer size from `query` fills
        // all seven in either layout.
        for (uint32_t k = 0; k < 7; ++k) {
            pe.pointer(header + l.header.query + k * p, code);
        }
        pe.u32(header + l.header.size_x_mm, 35);
        // For version 610 the map is still in the section, but nothing in the header points to it.
        if (version == 700) {
            pe.pointer(header + l.header.mouse_map, mouse_map);
            pe.pointer(header + l.header.gauge_callback, code);
        }
        // Element gauge links, now that the header exists.
        for (const uint32_t e : {root, icon, needle, string}) {
            pe.pointer(e + l.element.gauge, header);
        }

        // The gauge list is the tail of the linkage record: one header pointer and a zeroed one
        // that ends it.
        const uint32_t linkage = pe.alloc(l.linkage.gauges + 2 * p);
        pe.u32(linkage, 0x13);
        pe.pointer(linkage + l.linkage.module_init, code);
        pe.pointer(linkage + l.linkage.module_deinit, code);
        pe.pointer(linkage + l.linkage.gauges, header);
        // Two entries, the second left zero as the end, so the report has the single id 15.
        const uint32_t import_table = pe.alloc(2 * l.import_entry.size);
        pe.u32(import_table, 0x0F);
        pe.set_exports(linkage, import_table);
    }

    // Builds afresh on each call, so changes made to the records through `pe` beforehand are
    // included.
    Json inspect() { return inspect::inspect_module(pe.build()); }

  private:
    // An element of `size` bytes (its 64-bit size, room enough in either layout).
    uint32_t element(uint32_t kind, uint32_t image_id, uint32_t size) {
        // The kind and image id sit at offsets 0 and 4 in both layouts; the draw flags move with
        // the pointer size, so their offset comes from the layout.
        const uint32_t rva = pe.alloc(size);
        pe.u32(rva, kind);
        pe.u32(rva + 4, image_id);
        pe.u32(rva + pe.layout().element.draw_flags, 0x7);
        return rva;
    }
};

// The parameter is true for PE32+ and false for PE32.
class InspectLayouts : public ::testing::TestWithParam<bool> {};

// Every record kind reads back as written, in the layout of the file's
// pointer size.
TEST_P(InspectLayouts, ReadsEveryRecordKind) {
    Fixture fixture(GetParam(), 700);
    const Json report = fixture.inspect();
    EXPECT_EQ(report["format"], GetParam() ? "PE32+" : "PE32");
    EXPECT_EQ(report["exports"][0]["name"], "ImportTable");
    EXPECT_EQ(report["exports"][1]["name"], "Linkage");
    EXPECT_EQ(report["import_table"], Json::parse(R"([{"id": 15, "pointer": 0}])"));

    const Json& linkage = report["linkage"];
    EXPECT_EQ(linkage["module_id"], 0x13);
    ASSERT_EQ(linkage["gauges"].size(), 1u);
    const Json& gauge = linkage["gauges"][0];
    EXPECT_EQ(gauge["name"], "Test gauge");
    EXPECT_EQ(gauge["version"], 700);
    EXPECT_EQ(gauge["size_x_mm"], 35);
    EXPECT_EQ(gauge["routines"]["kill"], true);
    EXPECT_EQ(gauge["gauge_callback"], true);

    const Json& root = gauge["root"];
    EXPECT_EQ(root["kind"], "static_image");
    EXPECT_EQ(root["gauge_link"], "own header");
    ASSERT_EQ(root["children"].size(), 3u);
    const Json& icon = root["children"][0];
    EXPECT_EQ(icon["failures"], Json::parse(R"([{"key": 1, "action": 3}])"));
    EXPECT_EQ(icon["source"], 331);
    EXPECT_EQ(icon["scale"], 16384.0);
    EXPECT_EQ(icon["image_count"], 2);
    const Json& needle = root["children"][1];
    EXPECT_EQ(
        needle["calibration"],
        Json::parse(R"([{"x": 10, "y": 0, "value": 0.0}, {"x": 90, "y": 0, "value": 100.0}])"));
    EXPECT_EQ(needle["value_callback"], true);
    const Json& string = root["children"][2];
    EXPECT_EQ(string["image_id"], -1);
    EXPECT_EQ(string["sources"], Json::parse("[23, 0, 0]"));
    EXPECT_EQ(string["font_name"], "Tahoma");
    EXPECT_EQ(string["highlights"], Json::parse(R"([{"selection_id": 4, "first": 0, "last": 1}])"));

    EXPECT_EQ(gauge["mouse_map_source"], "header");
    ASSERT_EQ(gauge["mouse_map"].size(), 4u);
    EXPECT_EQ(gauge["mouse_map"][1]["box"], Json::parse("[0, 0, 35, 113]"));
    EXPECT_EQ(gauge["mouse_map"][1]["event_id"], 0x10022);
    EXPECT_EQ(gauge["mouse_map"][3]["kind"], "list_end");
    EXPECT_FALSE(inspect::describe(report).empty());
}

// The Windows and subsystem versions the module asks for, and whether it has
// a TLS directory (data directory 9), at the places each layout keeps them.
TEST_P(InspectLayouts, VersionsAndTlsDirectory) {
    Fixture fixture(GetParam(), 700);
    std::vector<uint8_t> file = fixture.pe.build();
    const auto put16 = [&](uint32_t offset, uint16_t value) {
        std::memcpy(&file[offset], &value, 2);
    };
    // These version fields lie before the point where the two optional headers diverge in size, so
    // the offsets need no layout choice. The subsystem minor version at 50 stays zero, which gives
    // "5.0".
    put16(optional_offset + 40, 4); // Windows 4.10
    put16(optional_offset + 42, 10);
    put16(optional_offset + 48, 5); // subsystem 5.0
    Json report = inspect::inspect_module(file);
    EXPECT_EQ(report["os_version"], "4.10");
    EXPECT_EQ(report["subsystem_version"], "5.0");
    EXPECT_EQ(report["tls_directory"], false);
    EXPECT_NE(inspect::describe(report).find("no TLS directory"), std::string::npos);

    // Each directory entry is 8 bytes, an RVA then a size, so entry 9 starts 72 bytes into the
    // array: file offset 0x100 for PE32 and 0x110 for PE32+.
    const uint32_t tls_entry = optional_offset + (GetParam() ? 112 : 96) + 9 * 8;
    // A TLS directory has four pointer-sized fields and two 4-byte ones: 4 * 8 + 8 = 0x28 and 4 *
    // 4 + 8 = 0x18.
    const uint32_t tls_size = GetParam() ? 0x28 : 0x18;
    // Only the size is set. The RVA stays 0, so a nonzero size alone must be enough for the report
    // to say the directory is there.
    std::memcpy(&file[tls_entry + 4], &tls_size, 4);
    report = inspect::inspect_module(file);
    EXPECT_EQ(report["tls_directory"], true);
    EXPECT_NE(inspect::describe(report).find(", TLS directory"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Both, InspectLayouts, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "PE32plus" : "PE32"; });

// A version-610 header carries no map; without code that refers to one the
// report says so.
TEST(Inspect, Version610MapIsNotInHeader) {
    Fixture fixture(false, 610);
    const Json gauge = fixture.inspect()["linkage"]["gauges"][0];
    EXPECT_EQ(gauge["mouse_map_source"], "not in header");
    EXPECT_TRUE(gauge["mouse_map"].is_null());
}

// The expected-records file gauge-inspect writes reads back as the module's
// records exactly, ids and flags in hex; and every defect of such a file,
// an empty one first, is found and named by its place.
TEST(ExpectedRecords, WrittenFileIsWholeAndEveryDefectIsFound) {
    Fixture fixture(false, 700);
    const Json report = fixture.inspect();
    const Json records = inspect::expected_records(report);
    const Json written = Json::parse(inspect::expected_records_file(report));
    // The file holds ids and flags as hex strings, so this also checks that a string such as
    // "0x13" is accepted as equal to the module's value.
    EXPECT_EQ(inspect::record_differences(written, records), std::vector<std::string>{});
    EXPECT_EQ(written["linkage"]["module_id"], "0x13");
    EXPECT_EQ(written["linkage"]["gauges"][0]["root"]["draw_flags"], "0x7");
    EXPECT_EQ(written["linkage"]["gauges"][0]["root"]["children"][2]["image_id"], -1);
    EXPECT_EQ(written["linkage"]["gauges"][0]["mouse_map"][1]["event_id"], "0x10022");
    EXPECT_EQ(written["import_table"], report["import_table"]);

    using Edit = void (*)(Json&);
    // Each message opens with the path to the defect and gives the module's value before the
    // expected one. Event id 0x10022 shows as 65570 when the file lacks it. Flags show as 0x7
    // against "0x6" but as plain 7 against "0x", which has no digits to be a hex number.
    const struct {
        Edit edit;
        const char* difference;
    } defects[] = {
        {[](Json& f) { f = Json::object(); },
         "/linkage: a record of 5 fields in the module, not in the expected records"},
        {[](Json& f) { f["linkage"]["gauges"][0]["mouse_map"][1].erase("event_id"); },
         "/linkage/gauges/0/mouse_map/1/event_id: 65570 in the module, not in the expected "
         "records"},
        {[](Json& f) { f["linkage"]["gauges"][0]["root"].erase("children"); },
         "/linkage/gauges/0/root/children: a list of 3 entries in the module, not in the "
         "expected records"},
        {[](Json& f) { f["linkage"]["gauges"][0]["root"]["colour"] = 1; },
         "/linkage/gauges/0/root/colour: not in the module"},
        {[](Json& f) { f["linkage"]["gauges"][0]["root"]["draw_flags"] = "0x6"; },
         "/linkage/gauges/0/root/draw_flags: 0x7, expected \"0x6\""},
        {[](Json& f) { f["linkage"]["gauges"][0]["root"]["draw_flags"] = "0x"; },
         "/linkage/gauges/0/root/draw_flags: 7, expected \"0x\""},
        {[](Json& f) { f["import_table"][0]["id"] = 16; }, "/import_table/0/id: 15, expected 16"},
        {[](Json& f) { f["linkage"]["gauges"][0]["root"]["children"].erase(2); },
         "/linkage/gauges/0/root/children: 3 entries, expected 2"},
    };
    for (const auto& defect : defects) {
        // Every edit starts from an intact copy, so defects cannot mask one another.
        Json file = written;
        defect.edit(file);
        const std::vector<std::string> found = inspect::record_differences(file, records);
        // An edit may cause several differences; the empty file, for one, also lacks the import
        // table. It is enough that one of them starts with the listed text.
        EXPECT_TRUE(
            std::any_of(found.begin(), found.end(),
                        [&](const std::string& d) { return d.starts_with(defect.difference); }))
            << defect.difference << "\nfound:\n"
            << testing::PrintToString(found);
    }
}

// One way to break the fixture: a change to its records, or to the built
// file; and what the error must say.
using FixtureChange = void (*)(Fixture&);
using FileChange = void (*)(std::vector<uint8_t>&);
// Each case sets exactly one of the two changes and leaves the other null. Record changes run
// before the build and file changes after it, where header bytes and the file length can be
// reached.
struct Breakage {
    const char* name;
    FixtureChange fixture_change;
    FileChange file_change;
    const char* message;
};

// Examples of the arithmetic: 0x7F at 0x3D moves the PE header from 0x40 to 0x7F40, past the end.
// 0x10 in the second byte of SizeOfImage makes it 0x1000, where the section only begins. Address
// 0xF0000000 less the base is RVA 0xE0000000, beyond the image, while RVA 0x0FF0 is inside the
// image but below its one section.
const Breakage breakages[] = {
    {"empty file", nullptr, [](std::vector<uint8_t>& f) { f.clear(); }, "truncated file"},
    {"bad MZ", nullptr, [](std::vector<uint8_t>& f) { f[0] = 'X'; }, "no MZ signature"},
    {"bad PE signature", nullptr, [](std::vector<uint8_t>& f) { f[pe_offset] = 'X'; },
     "no PE signature"},
    {"PE header past the end", nullptr, [](std::vector<uint8_t>& f) { f[0x3D] = 0x7F; },
     "truncated file"},
    {"unknown optional magic", nullptr, [](std::vector<uint8_t>& f) { f[optional_offset] = 0; },
     "optional header magic"},
    {"section past the end of the file", nullptr,
     [](std::vector<uint8_t>& f) { f.resize(f.size() - 1); }, "outside the file"},
    {"section outside the image", nullptr,
     [](std::vector<uint8_t>& f) { f[size_of_image_offset + 1] = 0x10; }, "outside the image"},
    {"name pointer outside the image",
     [](Fixture& x) { x.pe.raw_pointer(x.header + x.pe.layout().header.name, 0xF0000000); },
     nullptr, "outside the image"},
    {"child pointer to an unmapped RVA", [](Fixture& x) { x.pe.pointer(x.icon_children, 0x0FF0); },
     nullptr, "outside every section"},
    {"child list back to the root", [](Fixture& x) { x.pe.pointer(x.icon_children, x.root); },
     nullptr, "cycle in element children"},
    {"element that is its own child", [](Fixture& x) { x.pe.pointer(x.icon_children, x.icon); },
     nullptr, "cycle in element children"},
    {"gauge name without NUL at the end of its section",
     [](Fixture& x) {
         // The name has to be the last allocation, so that the section ends right after its final
         // letter.
         x.pe.pointer(x.header + x.pe.layout().header.name, x.pe.text("No end", false));
     },
     nullptr, "no terminating NUL"},
    {"mouse map running off its section",
     [](Fixture& x) {
         const uint32_t size = x.pe.layout().mouse_rect.size;
         // Two records and no zeroed one to end the list. Being the last allocation, the map makes
         // the reader look for its third record beyond the section.
         const uint32_t map = x.pe.alloc(2 * size);
         x.pe.u32(map, 1);
         x.pe.u32(map + size, 2);
         x.pe.pointer(x.header + x.pe.layout().header.mouse_map, map);
     },
     nullptr, "outside every section"},
};

// Names the case in gtest messages.
void PrintTo(const Breakage& breakage, std::ostream* out) {
    *out << breakage.name;
}

class InspectMalformed : public ::testing::TestWithParam<Breakage> {};

TEST_P(InspectMalformed, GivesOneLineError) {
    const Breakage& breakage = GetParam();
    Fixture fixture(false, 700);
    if (breakage.fixture_change) {
        breakage.fixture_change(fixture);
    }
    std::vector<uint8_t> file = fixture.pe.build();
    if (breakage.file_change) {
        breakage.file_change(file);
    }
    try {
        inspect::inspect_module(file);
        // FAIL() returns from the test. An exception of another type is not caught below, and
        // gtest reports it as a failure.
        FAIL() << "no error";
    } catch (const inspect::InspectError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find(breakage.message), std::string::npos) << message;
        // The message must stay on one line, even where it describes nested data.
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, InspectMalformed, ::testing::ValuesIn(breakages),
                         [](const auto& info) {
                             // gtest allows only letters, digits and underscores in these names,
                             // so "bad MZ" becomes "bad_MZ". The results must also differ from one
                             // another.
                             std::string name = info.param.name;
                             for (char& c : name) {
                                 // The cast is needed because isalnum is undefined for negative
                                 // values, which a plain char can hold.
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

// Any prefix of a module is an error: every section ends at the file's end.
TEST(InspectMalformed, EveryTruncationIsAnError) {
    Fixture fixture(false, 700);
    const std::vector<uint8_t> file = fixture.pe.build();
    // Runs from the empty file to one byte short of the whole. Cutting only the zero padding
    // counts too, since the section's raw size includes it.
    for (size_t size = 0; size < file.size(); ++size) {
        const std::vector<uint8_t> prefix(file.begin(), file.begin() + static_cast<long>(size));
        EXPECT_THROW(inspect::inspect_module(prefix), inspect::InspectError) << size;
    }
}

// Any single corrupted byte gives a report or an InspectError; nothing else
// escapes, and whatever reads back can be described.
TEST(InspectMalformed, CorruptBytesNeverCrash) {
    for (const bool pe32_plus : {false, true}) {
        Fixture fixture(pe32_plus, 700);
        const std::vector<uint8_t> file = fixture.pe.build();
        for (size_t at = 0; at < file.size(); ++at) {
            // Both extremes are tried at each offset, covering cleared and saturated counts,
            // offsets and pointers. Where a byte already has the value, the module is simply read
            // unchanged.
            for (const uint8_t value : {uint8_t{0x00}, uint8_t{0xFF}}) {
                std::vector<uint8_t> corrupt = file;
                corrupt[at] = value;
                try {
                    // describe() is inside the try as well, so a report built from corrupt data
                    // must also be printable or fail with an InspectError.
                    inspect::describe(inspect::inspect_module(corrupt));
                } catch (const inspect::InspectError&) {
                }
            }
        }
    }
}

} // namespace

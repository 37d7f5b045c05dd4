// Reading a module's gauge records in place: Linkage, its gauge headers,
// element trees, failure lists, calibrations, highlights and mouse maps, and
// ImportTable. Pointers in the file are virtual addresses at the preferred
// image base.
#include <algorithm>
#include <cstddef>
#include <optional>

#include "framework/services.h"
#include "inspect.h"
#include "record_layout.h"

namespace inspect {

namespace {

// The 64-bit offsets are those of the framework's records compiled natively.
static_assert(sizeof(gauge::HostVariable) == layout64.host_variable_size);
// These asserts compare layout64 with the compiler's own offsets, so a field added or moved in the
// framework stops the build here instead of shifting what the tool reads. They hold only in a
// build with 8-byte pointers. No assert in this group covers layout32, so a changed record needs
// its 32-bit offsets worked out by hand.
static_assert(offsetof(gauge::ElementHeader, image_id) == layout64.element.image_id &&
              offsetof(gauge::ElementHeader, position) == layout64.element.position &&
              offsetof(gauge::ElementHeader, pivot_offset) == layout64.element.pivot_offset &&
              offsetof(gauge::ElementHeader, gauge) == layout64.element.gauge &&
              offsetof(gauge::ElementHeader, children) == layout64.element.children &&
              offsetof(gauge::ElementHeader, failures) == layout64.element.failures &&
              offsetof(gauge::ElementHeader, draw_flags) == layout64.element.draw_flags);
// The two layouts differ by more than pointer width, because a HostVariable sits inside the
// record. On 64-bit, value_callback is at 80 + 40 = 120; on 32-bit it is at 64 + 32 = 96.
static_assert(offsetof(gauge::NeedleElement, source) == layout64.needle.source &&
              offsetof(gauge::NeedleElement, value_callback) == layout64.needle.value_callback &&
              offsetof(gauge::NeedleElement, reference_point) == layout64.needle.reference_point &&
              offsetof(gauge::NeedleElement, calibration) == layout64.needle.calibration &&
              offsetof(gauge::NeedleElement, calibration_count) ==
                  layout64.needle.calibration_count &&
              offsetof(gauge::NeedleElement, max_degrees_per_tick) ==
                  layout64.needle.max_degrees_per_tick);
// The callbacks start 24 bytes after the three source variables end: 80 + 3 * 40 = 200, then 224.
// The reader skips that gap, so these offsets cannot be derived from the fields it reads and must
// be pinned.
static_assert(offsetof(gauge::StringElement, sources) == layout64.string.sources &&
              offsetof(gauge::StringElement, source_callbacks) ==
                  layout64.string.source_callbacks &&
              offsetof(gauge::StringElement, text_callback) == layout64.string.text_callback &&
              offsetof(gauge::StringElement, box_size) == layout64.string.box_size &&
              offsetof(gauge::StringElement, text_color) == layout64.string.text_color &&
              offsetof(gauge::StringElement, back_color) == layout64.string.back_color &&
              offsetof(gauge::StringElement, highlight_color) == layout64.string.highlight_color &&
              offsetof(gauge::StringElement, font_name) == layout64.string.font_name &&
              offsetof(gauge::StringElement, font_weight) == layout64.string.font_weight &&
              offsetof(gauge::StringElement, font_charset) == layout64.string.font_charset &&
              offsetof(gauge::StringElement, text_format) == layout64.string.text_format &&
              offsetof(gauge::StringElement, max_chars) == layout64.string.max_chars &&
              offsetof(gauge::StringElement, highlights) == layout64.string.highlights);
static_assert(offsetof(gauge::IconElement, source) == layout64.icon.source &&
              offsetof(gauge::IconElement, value_callback) == layout64.icon.value_callback &&
              offsetof(gauge::IconElement, switch_mode) == layout64.icon.switch_mode &&
              offsetof(gauge::IconElement, scale) == layout64.icon.scale &&
              offsetof(gauge::IconElement, offset) == layout64.icon.offset &&
              offsetof(gauge::IconElement, image_count) == layout64.icon.image_count);
// The size is the stride of a mouse map, so an error in it would garble the second record onwards.
// On 64-bit the nine leading words end at 36 and the pointer is aligned up to 40; on 32-bit it
// follows at 36 directly.
static_assert(offsetof(gauge::MouseRect, mouse_function) == layout64.mouse_rect.mouse_function &&
              offsetof(gauge::MouseRect, api_data) == layout64.mouse_rect.api_data &&
              sizeof(gauge::MouseRect) == layout64.mouse_rect.size);
// Pinning `kill` six pointers after `query` (24 + 48 = 72) proves that the seven routines are
// contiguous, which the loops stepping from `query` by pointer size depend on.
static_assert(offsetof(gauge::GaugeHeader, name) == layout64.header.name &&
              offsetof(gauge::GaugeHeader, root_list) == layout64.header.root_list &&
              offsetof(gauge::GaugeHeader, query) == layout64.header.query &&
              offsetof(gauge::GaugeHeader, kill) == layout64.header.query + 6 * 8 &&
              offsetof(gauge::GaugeHeader, size_x_mm) == layout64.header.size_x_mm &&
              offsetof(gauge::GaugeHeader, size_y_mm) == layout64.header.size_y_mm &&
              offsetof(gauge::GaugeHeader, x_adjust) == layout64.header.x_adjust &&
              offsetof(gauge::GaugeHeader, y_adjust) == layout64.header.y_adjust &&
              offsetof(gauge::GaugeHeader, mouse_map) == layout64.header.mouse_map &&
              offsetof(gauge::GaugeHeader, gauge_callback) == layout64.header.gauge_callback);
// The three reserved words end at 24 + 12 = 36 on 64-bit, and the pointer list after them is
// aligned to 40. On 32-bit they end at 24, where the list begins without padding.
static_assert(offsetof(gauge::LinkageHead, module_init) == layout64.linkage.module_init &&
              offsetof(gauge::LinkageHead, module_deinit) == layout64.linkage.module_deinit &&
              offsetof(gauge::LinkageHead, reserved) == layout64.linkage.reserved &&
              offsetof(gauge::LinkageHead, gauges) == layout64.linkage.gauges);
static_assert(offsetof(gauge::ImportEntry, services) == layout64.import_entry.pointer &&
              sizeof(gauge::ImportEntry) == layout64.import_entry.size);
// These sizes are the strides used for lists in both layouts, and the last is the length of the
// inline font name buffer.
static_assert(sizeof(gauge::FailureRecord) == failure_record_size &&
              sizeof(gauge::NonlinearityPoint) == nonlinearity_point_size &&
              sizeof(gauge::HighlightRange) == highlight_range_size &&
              sizeof(gauge::StringElement::font_name) == font_name_size);

// Limits that turn a corrupt module into an error rather than a flood.
constexpr size_t max_gauges = 256;
// Counts visits, not distinct elements: one reached through two parents counts twice. This bounds
// the work when shared children would otherwise multiply the walk.
constexpr size_t max_elements = 4096; // in one gauge's tree
// Also bounds the recursion of element(). The root runs with no ancestors, so 64 levels are
// accepted and the 65th raises an error.
constexpr size_t max_depth = 64;
// An ended list must have its end record among the first 1024, which leaves room for 1023 entries
// before it. A calibration table has a count instead and may hold all 1024 points.
constexpr size_t max_list = 1024; // children, failures, points, highlights, mouse records
// How far into a version-610 install routine its mouse map is looked for.
constexpr uint32_t install_scan_bytes = 256;

// The order is that of the pointers in the header, since the index also selects the field. Index 1
// is the install routine, which gauge() reads again by the same arithmetic.
constexpr const char* routine_names[] = {"query",    "install", "initialize", "update",
                                         "generate", "draw",    "kill"};

// The "unknown" result is more than display text: map_from_install() rejects a candidate map that
// contains it. A new record kind needs a case here, or such maps will no longer be found in
// install routines.
const char* mouse_kind_name(uint32_t kind) {
    switch (kind) {
    case gauge::mouse_parent:
        return "parent";
    case gauge::mouse_child:
        return "child";
    case gauge::mouse_parent_end:
        return "parent_end";
    case gauge::mouse_list_end:
        return "list_end";
    default:
        return "unknown";
    }
}

// Walks the records of one module in the layout of its pointer size.
class RecordReader {
  public:
    // Both members are references. The layouts are namespace constants, but the image belongs to
    // the caller and must outlive the reader.
    explicit RecordReader(const PeImage& image)
        : image_(image), layout_(image.pe32_plus() ? layout64 : layout32) {}

    Json linkage(uint32_t rva);
    Json import_table(uint32_t rva);

  private:
    // Expects routine_starts_ to be filled and sorted already, which linkage() does before its
    // first call.
    Json gauge(uint32_t rva);
    // `ancestors` holds the RVAs on the path from the root down to the parent of this element. A
    // normal return leaves it as it was found.
    Json element(uint64_t va, std::vector<uint32_t>& ancestors);
    void needle_fields(uint32_t rva, Json& out);
    void string_fields(uint32_t rva, Json& out);
    void icon_fields(uint32_t rva, Json& out);
    Json failures(uint64_t va);
    Json highlights(uint64_t va);
    Json mouse_map(uint32_t rva);
    // Returns nullopt when no candidate qualifies; a candidate that cannot be read as a map does
    // not fail the whole gauge.
    std::optional<Json> map_from_install(uint32_t install_rva);
    std::vector<uint32_t> install_references(uint32_t begin, uint32_t end);

    // A routine pointer: whether it is set (and, if so, inside the image).
    bool routine(uint32_t rva, const char* what) { return target(rva, what).has_value(); }
    // Reinterprets the stored word as two's complement, so 0xFFFFFFFF reads as -1.
    int32_t i32(uint32_t rva, const char* what) {
        return static_cast<int32_t>(image_.u32(rva, what));
    }
    Json point(uint32_t rva, const char* what) { return {i32(rva, what), i32(rva + 4, what)}; }
    // The RVA a non-null pointer field points to; nullopt for null.
    std::optional<uint32_t> target(uint32_t rva, const char* what) {
        // Null is tested first because rva_of() accepts only non-null addresses. A non-null
        // address outside the image raises an error, so optional fields can be null but not stray.
        const uint64_t va = image_.pointer(rva, what);
        return va == 0 ? std::nullopt : std::optional(image_.rva_of(va, what));
    }

    const PeImage& image_;
    const RecordLayout& layout_;
    // Null routines are left out. Duplicates stay in, which is harmless because the search looks
    // for the first start strictly above a given one.
    std::vector<uint32_t> routine_starts_; // every routine of every gauge, sorted
    // Compared with each element's gauge pointer to tell a link to the element's own header from
    // any other.
    uint32_t header_rva_ = 0;              // the gauge being read
    size_t elements_read_ = 0;             // in its tree
};

// Module id, the two module routines, the reserved words, and the gauge list
// up to its null entry. Every routine's start is noted first: it bounds the
// search for a version-610 gauge's mouse map in its install routine.
Json RecordReader::linkage(uint32_t rva) {
    const LinkageLayout& l = layout_.linkage;
    const uint32_t p = layout_.pointer_size;
    std::vector<uint32_t> headers;
    // The limit is tested before the read, so the null entry must be among the first 256 and at
    // most 255 gauges are accepted.
    for (size_t i = 0;; ++i) {
        if (i == max_gauges) {
            throw InspectError("Linkage gauge list has no null entry within " +
                               std::to_string(max_gauges) + " entries");
        }
        const auto header = target(rva + l.gauges + static_cast<uint32_t>(i) * p, "gauge list");
        if (!header) {
            break;
        }
        headers.push_back(*header);
    }
    // This pass covers all headers before any gauge is read, because the routine that follows one
    // gauge's install routine in the code may belong to a gauge later in the list.
    for (const uint32_t header : headers) {
        // Values 0 to 6 step through the consecutive lifecycle pointers and 7 stands for the
        // separate gauge callback. On PE32, k = 6 gives 12 + 6 * 4 = 36, while k = 7 gives 84.
        for (uint32_t k = 0; k <= 7; ++k) {
            const uint32_t field =
                k < 7 ? layout_.header.query + k * p : layout_.header.gauge_callback;
            if (const auto start = target(header + field, "gauge routine")) {
                routine_starts_.push_back(*start);
            }
        }
    }
    // map_from_install() does a binary search in this list, which is valid only once it is sorted.
    std::sort(routine_starts_.begin(), routine_starts_.end());

    Json out = Json::object();
    // The id is the first word of the record in both layouts, so it has no layout entry.
    out["module_id"] = image_.u32(rva, "Linkage");
    out["module_init"] = routine(rva + l.module_init, "module_init");
    out["module_deinit"] = routine(rva + l.module_deinit, "module_deinit");
    out["reserved"] = {image_.u32(rva + l.reserved, "Linkage"),
                       image_.u32(rva + l.reserved + 4, "Linkage"),
                       image_.u32(rva + l.reserved + 8, "Linkage")};
    out["gauges"] = Json::array();
    for (const uint32_t header : headers) {
        out["gauges"].push_back(gauge(header));
    }
    return out;
}

// Entries up to the one with id 0.
Json RecordReader::import_table(uint32_t rva) {
    const ImportEntryLayout& e = layout_.import_entry;
    Json out = Json::array();
    for (uint32_t i = 0;; ++i) {
        if (i == max_list) {
            throw InspectError("ImportTable has no end entry (id 0)");
        }
        // The stride includes padding on PE32+: the id takes 4 bytes, the pointer starts at 8 and
        // the next entry at 16. On PE32 the entries are 8 bytes apart.
        const uint32_t at = rva + i * e.size;
        const uint32_t id = image_.u32(at, "ImportTable");
        if (id == 0) {
            return out;
        }
        // The pointer is reported as the raw value in the file. It is not resolved to an RVA, so
        // zero or an address outside the image raises no error.
        out.push_back({{"id", id}, {"pointer", image_.pointer(at + e.pointer, "ImportTable")}});
    }
}

// One gauge header: the fields the module sets, its element tree and its
// mouse map. Version 700 carries the map; a version-610 map is known only
// to the install routine's code, where it is looked for.
Json RecordReader::gauge(uint32_t rva) {
    const GaugeHeaderLayout& h = layout_.header;
    // Both members describe the current gauge and must be set before element() runs. Without the
    // reset, the element limit would apply to all gauges together.
    header_rva_ = rva;
    elements_read_ = 0;
    Json out = Json::object();
    const uint32_t version = image_.u32(rva, "gauge header");
    out["version"] = version;
    const auto name = target(rva + h.name, "gauge name");
    // A null name pointer gives JSON null, which stays distinct from a name that is present but
    // empty.
    out["name"] = name ? Json(image_.text(*name, "gauge name")) : Json(nullptr);
    out["size_x_mm"] = image_.u32(rva + h.size_x_mm, "gauge header");
    out["size_y_mm"] = image_.u32(rva + h.size_y_mm, "gauge header");
    out["x_adjust"] = image_.f32(rva + h.x_adjust, "gauge header");
    out["y_adjust"] = image_.f32(rva + h.y_adjust, "gauge header");
    Json routines = Json::object();
    for (uint32_t k = 0; k < 7; ++k) {
        routines[routine_names[k]] =
            routine(rva + h.query + k * layout_.pointer_size, routine_names[k]);
    }
    out["routines"] = routines;
    out["gauge_callback"] = routine(rva + h.gauge_callback, "gauge_callback");

    out["root"] = nullptr;
    // The header points to a list of pointers, and only its first entry is followed. A null list
    // and a null first entry both leave the root null.
    if (const auto roots = target(rva + h.root_list, "root list")) {
        const uint64_t root = image_.pointer(*roots, "root list");
        if (root != 0) {
            std::vector<uint32_t> ancestors;
            out["root"] = element(root, ancestors);
        }
    }

    const bool v700 = version == gauge::gauge_version_700;
    const auto header_map = target(rva + h.mouse_map, "mouse map");
    // Install is the second lifecycle pointer, one pointer after `query`: offset 16 on PE32 and 32
    // on PE32+.
    const auto install = target(rva + h.query + layout_.pointer_size, "install");
    std::optional<Json> map;
    // The default tells two absences apart: "none" for version 700, where the header is the place
    // for a map, and "not in header" for other versions, where one may exist elsewhere.
    const char* source = v700 ? "none" : "not in header";
    // A map in the header wins whatever the version, and the code search is only a fallback. A
    // malformed map here raises an error, whereas a malformed candidate from the install routine
    // is skipped.
    if (header_map) {
        map = mouse_map(*header_map);
        source = "header";
    } else if (!v700 && install) {
        map = map_from_install(*install);
        source = map ? "install routine" : source;
    }
    out["mouse_map_source"] = source;
    out["mouse_map"] = map ? *map : Json(nullptr);
    return out;
}

// One element and, recursively, its children. A child that is its own
// ancestor is a cycle the host would loop on.
Json RecordReader::element(uint64_t va, std::vector<uint32_t>& ancestors) {
    const ElementLayout& e = layout_.element;
    const uint32_t rva = image_.rva_of(va, "element");
    // Only the current path is searched, so an element shared by two branches is legal and is
    // written out under both. Comparing RVAs is enough, as each address maps to one place in the
    // image.
    if (std::find(ancestors.begin(), ancestors.end(), rva) != ancestors.end()) {
        throw InspectError("cycle in element children: element at RVA " + hex(rva) +
                           " is its own ancestor");
    }
    // The depth test comes first and short-circuits, so the counter rises only for elements within
    // the depth limit. The 4097th such element raises the error.
    if (ancestors.size() == max_depth || ++elements_read_ > max_elements) {
        throw InspectError("element tree deeper than " + std::to_string(max_depth) +
                           " or larger than " + std::to_string(max_elements) + " elements");
    }
    Json out = Json::object();
    const uint32_t kind = image_.u32(rva + e.kind, "element");
    out["kind"] = gauge::kind_name(kind);
    out["kind_id"] = kind;
    out["image_id"] = i32(rva + e.image_id, "element");
    out["position"] = point(rva + e.position, "element");
    out["pivot_offset"] = point(rva + e.pivot_offset, "element");
    // Read as a raw pointer because a link outside the image is reported, not rejected. With an
    // image base of 0x10000000 and the header at RVA 0x3000, a link of 0x10003000 is "own header";
    // another non-null value is printed in hex.
    const uint64_t link = image_.pointer(rva + e.gauge, "element");
    out["gauge_link"] = link == 0                                   ? "null"
                        : link == image_.image_base() + header_rva_ ? "own header"
                                                                    : hex(link);
    out["draw_flags"] = image_.u32(rva + e.draw_flags, "element");
    out["failures"] = failures(image_.pointer(rva + e.failures, "element"));
    switch (kind) {
    case gauge::kind_needle:
        needle_fields(rva, out);
        break;
    case gauge::kind_string:
        string_fields(rva, out);
        break;
    case gauge::kind_icon:
        icon_fields(rva, out);
        break;
    // Other kinds keep just the common header fields, and their children are still read below.
    default:
        break;
    }

    Json children = Json::array();
    if (const auto list = target(rva + e.children, "children")) {
        // The element joins the path before its children are read, so a child list that names the
        // element itself is caught at once. The matching pop keeps it from looking like an
        // ancestor of its later siblings.
        ancestors.push_back(rva);
        for (uint32_t i = 0;; ++i) {
            if (i == max_list) {
                throw InspectError("children list at RVA " + hex(*list) + " has no null entry");
            }
            const uint64_t child = image_.pointer(*list + i * layout_.pointer_size, "children");
            if (child == 0) {
                break;
            }
            children.push_back(element(child, ancestors));
        }
        ancestors.pop_back();
    }
    out["children"] = children;
    return out;
}

// Source token, callback, dial point and the calibration table.
void RecordReader::needle_fields(uint32_t rva, Json& out) {
    const NeedleLayout& n = layout_.needle;
    out["source"] = image_.u32(rva + n.source, "needle");
    out["value_callback"] = routine(rva + n.value_callback, "needle value_callback");
    out["reference_point"] = point(rva + n.reference_point, "needle");
    const uint32_t count = image_.u32(rva + n.calibration_count, "needle");
    out["calibration"] = nullptr;
    if (const auto table = target(rva + n.calibration, "calibration")) {
        // The count comes from the file, so it is bounded before the loop. It is unsigned: a
        // stored -1 reads as 4294967295 and is refused. With a null table the count is ignored and
        // the result stays null, while a table with count 0 gives an empty array.
        if (count > max_list) {
            throw InspectError("needle at RVA " + hex(rva) + " claims " + std::to_string(count) +
                               " calibration points");
        }
        Json points = Json::array();
        for (uint32_t i = 0; i < count; ++i) {
            // Points are 24 bytes apart, so the third starts at table + 48. The two integers and
            // the double fill the first 16 bytes; the remaining 8 are not read.
            const uint32_t at = *table + i * nonlinearity_point_size;
            points.push_back({{"x", i32(at, "calibration")},
                              {"y", i32(at + 4, "calibration")},
                              {"value", image_.f64(at + 8, "calibration")}});
        }
        out["calibration"] = points;
    }
    out["max_degrees_per_tick"] = i32(rva + n.max_degrees_per_tick, "needle");
}

// Three source tokens and callbacks, the text box, colours, font and highlights.
void RecordReader::string_fields(uint32_t rva, Json& out) {
    const StringLayout& s = layout_.string;
    Json sources = Json::array();
    Json callbacks = Json::array();
    // The two arrays have different strides. On PE32 the tokens are at 64, 96 and 128, one
    // HostVariable apart, while the callbacks are at 184, 188 and 192, one pointer apart.
    for (uint32_t i = 0; i < 3; ++i) {
        sources.push_back(image_.u32(rva + s.sources + i * layout_.host_variable_size, "string"));
        callbacks.push_back(
            routine(rva + s.source_callbacks + i * layout_.pointer_size, "string source_callback"));
    }
    out["sources"] = sources;
    out["source_callbacks"] = callbacks;
    out["text_callback"] = routine(rva + s.text_callback, "string text_callback");
    out["box_size"] = point(rva + s.box_size, "string");
    out["text_color"] = image_.u32(rva + s.text_color, "string");
    out["back_color"] = image_.u32(rva + s.back_color, "string");
    out["highlight_color"] = image_.u32(rva + s.highlight_color, "string");
    char font[font_name_size];
    // The name is stored inside the record, not behind a pointer, so the whole buffer is copied
    // before looking for its end. The longest accepted name is 31 bytes plus the NUL.
    image_.read(rva + s.font_name, font, font_name_size, "string font name");
    const char* end = std::find(font, font + font_name_size, '\0');
    if (end == font + font_name_size) {
        throw InspectError("font name of the string at RVA " + hex(rva) + " has no NUL in its " +
                           std::to_string(font_name_size) + " bytes");
    }
    // The conversion keeps the output valid UTF-8 whatever bytes the name holds: 0xE9 becomes the
    // two bytes C3 A9.
    out["font_name"] = utf8_from_latin1(std::string_view(font, end));
    out["font_weight"] = image_.u32(rva + s.font_weight, "string");
    out["font_charset"] = image_.u32(rva + s.font_charset, "string");
    out["text_format"] = image_.u32(rva + s.text_format, "string");
    out["max_chars"] = image_.u32(rva + s.max_chars, "string");
    // Passed on as a raw address because highlights() handles null itself.
    out["highlights"] = highlights(image_.pointer(rva + s.highlights, "string"));
}

// Source token, callback and how the value selects the picture.
void RecordReader::icon_fields(uint32_t rva, Json& out) {
    const IconLayout& c = layout_.icon;
    out["source"] = image_.u32(rva + c.source, "icon");
    out["value_callback"] = routine(rva + c.value_callback, "icon value_callback");
    out["switch_mode"] = image_.u32(rva + c.switch_mode, "icon");
    out["scale"] = image_.f64(rva + c.scale, "icon");
    out["offset"] = i32(rva + c.offset, "icon");
    out["image_count"] = image_.u32(rva + c.image_count, "icon");
}

// The failure list up to its key-0 record; null when there is none.
Json RecordReader::failures(uint64_t va) {
    // A missing list gives null, but a list whose first record is the end record gives an empty
    // array.
    if (va == 0) {
        return nullptr;
    }
    const uint32_t rva = image_.rva_of(va, "failure list");
    Json out = Json::array();
    for (uint32_t i = 0;; ++i) {
        if (i == max_list) {
            throw InspectError("failure list at RVA " + hex(rva) + " has no key-0 end record");
        }
        // Records are 12 bytes apart, so the third is at rva + 24. Only the key and the action,
        // the first 8 bytes, are read.
        const uint32_t at = rva + i * failure_record_size;
        const uint32_t key = image_.u32(at, "failure list");
        if (key == 0) {
            return out;
        }
        out.push_back({{"key", key}, {"action", image_.u32(at + 4, "failure list")}});
    }
}

// The highlight list up to its {0, -1, -1} end; null when there is none.
Json RecordReader::highlights(uint64_t va) {
    if (va == 0) {
        return nullptr;
    }
    const uint32_t rva = image_.rva_of(va, "highlight list");
    Json out = Json::array();
    for (uint32_t i = 0;; ++i) {
        if (i == max_list) {
            throw InspectError("highlight list at RVA " + hex(rva) + " has no end record");
        }
        const uint32_t at = rva + i * highlight_range_size;
        const uint32_t id = image_.u32(at, "highlight list");
        // The id alone ends the list; the other two words of that record are not examined.
        if (id == 0) {
            return out;
        }
        out.push_back({{"selection_id", id},
                       {"first", i32(at + 4, "highlight list")},
                       {"last", i32(at + 8, "highlight list")}});
    }
}

// Every record of a mouse map, its end-of-list record included.
Json RecordReader::mouse_map(uint32_t rva) {
    const MouseRectLayout& m = layout_.mouse_rect;
    Json out = Json::array();
    for (uint32_t i = 0;; ++i) {
        if (i == max_list) {
            throw InspectError("mouse map at RVA " + hex(rva) + " has no end-of-list record");
        }
        const uint32_t at = rva + i * m.size;
        const uint32_t kind = image_.u32(at, "mouse map");
        // The record is stored before its kind is tested, so a returned map has at least one
        // entry, which map_from_install() relies on. The end record is also read in full: its
        // routine pointer must be null or inside the image. An unrecognised kind is recorded and
        // the walk goes on.
        out.push_back({
            {"kind", mouse_kind_name(kind)},
            {"kind_id", kind},
            {"box",
             {i32(at + 4, "mouse map"), i32(at + 8, "mouse map"), i32(at + 12, "mouse map"),
              i32(at + 16, "mouse map")}},
            {"cursor", i32(at + 20, "mouse map")},
            {"help_id", image_.u32(at + 24, "mouse map")},
            {"mouse_flags", image_.u32(at + 28, "mouse map")},
            {"event_id", image_.u32(at + 32, "mouse map")},
            {"mouse_function", routine(at + m.mouse_function, "mouse_function")},
            {"api_data", image_.u32(at + m.api_data, "mouse map")},
        });
        if (kind == gauge::mouse_list_end) {
            return out;
        }
    }
}

// Addresses the install routine's code refers to, from its start to the next
// routine's (at most install_scan_bytes): on PE32 the absolute operands the
// loader relocates, on PE32+ the targets of RIP-relative LEAs.
std::vector<uint32_t> RecordReader::install_references(uint32_t begin, uint32_t end) {
    std::vector<uint32_t> targets;
    const auto add = [&](uint64_t va) {
        // The order test comes first so that the unsigned subtraction cannot wrap, and the second
        // test keeps the result within 32 bits. An address that passes may still be unmapped; that
        // shows when a map is read from it.
        if (va >= image_.image_base() && va - image_.image_base() <= UINT32_MAX) {
            targets.push_back(static_cast<uint32_t>(va - image_.image_base()));
        }
    };
    // Relocations give the start of each operand, so the range ends 3 bytes early: for a routine
    // from 0x1000 to 0x1100 the last accepted start is 0x10FC. A routine shorter than 4 bytes
    // gives an empty range.
    if (!image_.pe32_plus()) {
        // A relocated operand's four bytes lie wholly inside the routine.
        for (const uint32_t at : image_.relocations(begin, end > begin + 3 ? end - 3 : begin)) {
            add(image_.u32(at, "install routine"));
        }
        return targets;
    }
    // Every byte offset is tried, since instruction boundaries are not decoded. A chance match
    // inside another instruction is possible and is left for the map check to weed out. The
    // pattern is 7 bytes long: prefix, opcode, ModRM and a 4-byte displacement.
    for (uint32_t at = begin; at + 7 <= end; ++at) {
        const uint8_t rex = image_.u8(at, "install routine");
        const uint8_t modrm = image_.u8(at + 2, "install routine");
        // The first mask accepts 0x48 and 0x4C, so the destination may be one of the lower or
        // upper eight registers. The second ignores the register bits and requires mode 00 with
        // r/m 101, which means RIP-relative. Thus 48 8D 05 and 4C 8D 05 both match.
        if ((rex & 0xFB) == 0x48 && image_.u8(at + 1, "install routine") == 0x8D &&
            (modrm & 0xC7) == 0x05) {
            const auto displacement = static_cast<int32_t>(image_.u32(at + 3, "install routine"));
            // The displacement counts from the end of the instruction, hence the 7. At RVA 0x1000,
            // a displacement of 0x2000 gives RVA 0x3007, and one of -0x10 gives 0xFF7, because the
            // signed value is extended to 64 bits before the addition.
            add(image_.image_base() + at + 7 + displacement);
        }
    }
    return targets;
}

// The first address referred to by the install routine that holds a
// well-formed mouse map (a parent record first, known kinds, an end record).
std::optional<Json> RecordReader::map_from_install(uint32_t install_rva) {
    uint32_t end = install_rva + install_scan_bytes;
    // Finds the first start strictly above the install routine, so its own entry is passed over
    // even when several gauges share it. With starts 0x1000, 0x1000 and 0x1040, an install routine
    // at 0x1000 is searched up to 0x1040 and not 0x1100.
    const auto next = std::upper_bound(routine_starts_.begin(), routine_starts_.end(), install_rva);
    if (next != routine_starts_.end()) {
        end = std::min(end, *next);
    }
    // Keeps the byte scan within the section that holds the routine. install_references() runs
    // outside the try block below, so a read past mapped bytes would abort the whole report.
    for (const Section& s : image_.sections()) {
        if (install_rva >= s.virtual_address && install_rva - s.virtual_address < s.virtual_size) {
            end = std::min(end, s.virtual_address + s.virtual_size);
        }
    }
    // The first qualifying candidate wins, so order matters. On PE32+ that is the order of the
    // instructions in the code.
    for (const uint32_t candidate : install_references(install_rva, end)) {
        try {
            Json map = mouse_map(candidate);
            const bool well_formed = map.front()["kind_id"] == gauge::mouse_parent &&
                                     std::all_of(map.begin(), map.end(), [](const Json& r) {
                                         return r["kind"] != "unknown";
                                     });
            if (well_formed) {
                return map;
            }
        } catch (const InspectError&) {
            // Not a mouse map: some other record the routine refers to.
        }
    }
    // The caller then keeps "not in header" as the source and writes a null map.
    return std::nullopt;
}

} // namespace

// Each call builds a new reader, so no routine starts or counters carry over from another module.
// The argument is an RVA, not a virtual address.
Json read_linkage(const PeImage& image, uint32_t linkage_rva) {
    return RecordReader(image).linkage(linkage_rva);
}

// The import table needs none of the state that linkage() builds, so the two functions can be
// called in either order.
Json read_import_table(const PeImage& image, uint32_t import_table_rva) {
    return RecordReader(image).import_table(import_table_rva);
}

} // namespace inspect

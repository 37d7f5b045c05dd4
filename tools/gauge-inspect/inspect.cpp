// The report: PE facts, then the records reached through the two exports;
// and its rendering as text.
#include "inspect.h"

#include <algorithm>
#include <iomanip>
#include <sstream>

namespace inspect {

namespace {

// Machine types a gauge module is built for; others are shown in hex.
std::string machine_name(uint16_t machine) {
    switch (machine) {
    case 0x14C:
        return "i386";
    case 0x8664:
        return "x86-64";
    default:
        return hex(machine);
    }
}

// The export named `name` that holds data in this module (not a forwarder).
const Export* find_export(const std::vector<Export>& exports, const char* name) {
    // A forwarder's RVA leads to the text of its target, not to a record, so such an entry is
    // passed over. The first match wins, and the result points into `exports`, which must outlive
    // it.
    for (const Export& e : exports) {
        if (e.name == name && e.forwarder.empty()) {
            return &e;
        }
    }
    return nullptr;
}

} // namespace

// The order of the assignments is the order of the fields in the JSON output. describe() looks the
// same keys up through a const reference, where operator[] does not check that a key exists, so a
// key renamed or left out here must change there too.
Json inspect_module(std::span<const uint8_t> file) {
    const PeImage image(file);
    Json report = Json::object();
    report["format"] = image.pe32_plus() ? "PE32+" : "PE32";
    report["machine"] = machine_name(image.machine());
    report["image_base"] = image.image_base();
    report["os_version"] = image.os_version();
    report["subsystem_version"] = image.subsystem_version();
    report["tls_directory"] = image.has_tls_directory();

    // Kept in a local for the whole function, because find_export hands back pointers into it for
    // the two record reads at the end.
    const std::vector<Export> exports = image.exports();
    report["exports"] = Json::array();
    for (const Export& e : exports) {
        Json entry = {{"name", e.name}, {"ordinal", e.ordinal}, {"rva", e.rva}};
        // The key exists only for a forwarding export; describe() tests for its presence, not for
        // an empty string.
        if (!e.forwarder.empty()) {
            entry["forwarder"] = e.forwarder;
        }
        report["exports"].push_back(entry);
    }

    report["imports"] = Json::array();
    for (const ImportedDll& dll : image.imports()) {
        Json symbols = Json::array();
        for (const ImportedSymbol& s : dll.symbols) {
            // Each symbol gets exactly one of the two keys, and symbol_list chooses its form by
            // whether "name" is there.
            symbols.push_back(s.name.empty() ? Json{{"ordinal", s.ordinal}}
                                             : Json{{"name", s.name}});
        }
        report["imports"].push_back(
            {{"dll", dll.dll}, {"delayed", dll.delayed}, {"symbols", symbols}});
    }

    report["bitmaps"] = Json::array();
    for (const BitmapResource& b : image.bitmaps()) {
        Json entry = b.name.empty() ? Json{{"id", b.id}} : Json{{"name", b.name}};
        entry["language"] = b.language;
        entry["width"] = b.width;
        // The height is widened before it is negated, since the lowest int32_t has no positive
        // counterpart in 32 bits. A stored height of -64 is reported as 64 with top_down true; a
        // stored 64 stays 64 with top_down false.
        entry["height"] = b.height < 0 ? -int64_t{b.height} : int64_t{b.height};
        entry["top_down"] = b.height < 0;
        entry["bits_per_pixel"] = b.bits_per_pixel;
        report["bitmaps"].push_back(entry);
    }

    // A missing export still gets its key, with null as the value, so a reader can tell "not
    // exported" from a table that is there but has no entries.
    const Export* import_table = find_export(exports, "ImportTable");
    report["import_table"] =
        import_table ? read_import_table(image, import_table->rva) : Json(nullptr);
    const Export* linkage = find_export(exports, "Linkage");
    report["linkage"] = linkage ? read_linkage(image, linkage->rva) : Json(nullptr);
    return report;
}

namespace {

// Text rendering helpers over the JSON report.
std::string hex_of(const Json& value) {
    // The value is read as unsigned, so a negative number would come out as a huge one; callers
    // with a signed field test its sign first.
    return hex(value.get<uint64_t>());
}

// Expects an array of at least two entries and prints each as its JSON text: [12, -3] becomes
// "(12, -3)".
std::string pair_of(const Json& value) {
    std::string out = "(";
    out += value[0].dump();
    out += ", ";
    out += value[1].dump();
    out += ')';
    return out;
}

std::string set_or_none(const Json& value) {
    // The value must be a JSON boolean; get<bool> throws on any other type, null included.
    return value.get<bool>() ? "set" : "none";
}

// "name, #7, ..." for one imported DLL.
std::string symbol_list(const Json& symbols) {
    std::string out;
    for (const Json& s : symbols) {
        // No separator goes before the first symbol. `out` is empty only then, because each symbol
        // adds at least one character.
        out += out.empty() ? "" : ", ";
        if (s.contains("name")) {
            out += s["name"].get<std::string>();
        } else {
            out += '#';
            out += s["ordinal"].dump();
        }
    }
    return out.empty() ? "(nothing)" : out;
}

// "static_image" as "static image", "list_end" as "list end".
std::string words(const Json& name) {
    std::string text = name.get<std::string>();
    std::replace(text.begin(), text.end(), '_', ' ');
    return text;
}

// Prints the fields shared by all kinds, then the failures, then the fields of the kind, and last
// the children by calling itself with four more spaces of indent. A kind without a branch of its
// own, "unknown" among them, shows just the shared parts and its children.
void describe_element(std::ostream& out, const Json& e, const std::string& indent) {
    out << indent << words(e["kind"]);
    if (e["kind"] == "unknown") {
        out << " kind " << e["kind_id"];
    }
    // A negative image id means no image and must be caught before hex_of, which would turn -1
    // into the largest 64-bit number.
    out << " " << (e["image_id"].get<int32_t>() < 0 ? "(no image)" : hex_of(e["image_id"]))
        << " at " << pair_of(e["position"]) << ", pivot " << pair_of(e["pivot_offset"])
        << ", draw flags " << hex_of(e["draw_flags"]);
    // The gauge link is mentioned only when it is something other than the usual "own header".
    if (e["gauge_link"] != "own header") {
        out << ", gauge link " << e["gauge_link"].get<std::string>();
    }
    out << "\n";
    const std::string more = indent + "    ";
    // Null and an empty list are different findings: null prints nothing at all, while an empty
    // list prints "failures: (empty list)".
    if (!e["failures"].is_null()) {
        out << more << "failures:";
        for (const Json& f : e["failures"]) {
            out << " key " << f["key"] << " action " << f["action"] << ";";
        }
        out << (e["failures"].empty() ? " (empty list)\n" : "\n");
    }
    if (e["kind"] == "needle") {
        out << more << "source token " << e["source"] << ", value callback "
            << set_or_none(e["value_callback"]) << ", reference point "
            << pair_of(e["reference_point"]) << ", max degrees per tick "
            << e["max_degrees_per_tick"] << "\n"
            << more << "calibration:";
        // A null calibration is walked as an empty array and then reported as "none" below. The
        // conditional makes a copy of the array, which lives until the loop ends.
        for (const Json& p : e["calibration"].is_null() ? Json::array() : e["calibration"]) {
            out << " " << p["value"] << " -> (" << p["x"] << ", " << p["y"] << ");";
        }
        out << (e["calibration"].is_null() ? " none\n" : "\n");
    } else if (e["kind"] == "string") {
        // Three sources are read by index without a bounds check, so the array must hold at least
        // three entries; the callbacks are looped over and may be of any number.
        out << more << "sources " << e["sources"][0] << " " << e["sources"][1] << " "
            << e["sources"][2] << ", source callbacks";
        for (const Json& c : e["source_callbacks"]) {
            out << " " << set_or_none(c);
        }
        out << ", text callback " << set_or_none(e["text_callback"]) << "\n"
            << more << "box " << pair_of(e["box_size"]) << ", " << e["max_chars"] << " chars, font "
            << e["font_name"] << " weight " << e["font_weight"] << " charset " << e["font_charset"]
            << ", format " << hex_of(e["text_format"]) << "\n"
            << more << "colours text " << hex_of(e["text_color"]) << " back "
            << hex_of(e["back_color"]) << " highlight " << hex_of(e["highlight_color"])
            << ", highlights:";
        for (const Json& h : e["highlights"].is_null() ? Json::array() : e["highlights"]) {
            out << " " << h["selection_id"] << " [" << h["first"] << ".." << h["last"] << "];";
        }
        out << (e["highlights"].is_null() ? " none\n" : "\n");
    } else if (e["kind"] == "icon") {
        out << more << "source token " << e["source"] << ", value callback "
            << set_or_none(e["value_callback"]) << ", switch mode " << e["switch_mode"]
            << ", scale " << e["scale"] << ", offset " << e["offset"] << ", " << e["image_count"]
            << " images\n";
    }
    for (const Json& child : e["children"]) {
        describe_element(out, child, more);
    }
}

void describe_gauge(std::ostream& out, const Json& g) {
    // Streaming a Json value writes its JSON text, so the name appears in quotes with control
    // characters escaped, unlike the strings taken out with get<std::string>().
    out << "gauge " << g["name"] << ": version " << g["version"] << ", size " << g["size_x_mm"]
        << " x " << g["size_y_mm"] << " mm, adjust " << g["x_adjust"] << " " << g["y_adjust"]
        << "\n  routines:";
    // items() walks the routines in the order they were stored, because Json is the ordered
    // variant. Routines that are not set are still listed, marked "(none)".
    for (const auto& [name, set] : g["routines"].items()) {
        out << " " << name << (set.get<bool>() ? "" : " (none)");
    }
    out << "; gauge_callback " << set_or_none(g["gauge_callback"]) << "\n  elements:\n";
    if (g["root"].is_null()) {
        out << "    (no root element)\n";
    } else {
        describe_element(out, g["root"], "    ");
    }
    // The source is printed as it stands, except "install routine", which is spelled out. Without
    // a map the line ends after the bracket, with no colon, and the loop below has nothing to
    // walk.
    const std::string source = g["mouse_map_source"];
    out << "  mouse map ("
        << (source == "install routine" ? "not in header; referred to by the install routine"
                                        : source)
        << ")" << (g["mouse_map"].is_null() ? "\n" : ":\n");
    for (const Json& r : g["mouse_map"].is_null() ? Json::array() : g["mouse_map"]) {
        out << "    " << words(r["kind"]);
        // The box, flags, event and function are read for these two kinds only. A "list_end" entry
        // prints its kind alone, and other kinds add just the cursor and help id.
        if (r["kind"] == "child" || r["kind"] == "unknown") {
            const Json& b = r["box"];
            out << " box (" << b[0] << ", " << b[1] << ", " << b[2] << ", " << b[3] << "), flags "
                << hex_of(r["mouse_flags"]) << ", event " << hex_of(r["event_id"]) << ", function "
                << set_or_none(r["mouse_function"]);
        }
        if (r["kind"] != "list_end") {
            out << ", cursor " << r["cursor"] << ", help " << r["help_id"];
        }
        out << "\n";
    }
}

} // namespace

// Expects a report from inspect_module, with its keys all present. The PE facts and ImportTable
// come first, so they are printed even for a file that has no Linkage.
std::string describe(const Json& report) {
    std::ostringstream out;
    out << report["format"].get<std::string>() << " module for "
        << report["machine"].get<std::string>() << ", image base " << hex_of(report["image_base"])
        << "\nWindows " << report["os_version"].get<std::string>() << ", subsystem "
        << report["subsystem_version"].get<std::string>()
        << (report["tls_directory"].get<bool>() ? ", TLS directory" : ", no TLS directory")
        << "\n\nexports:\n";
    // A first pass finds the longest name so that the second can line up the column after it. With
    // "Linkage" (7) and "ImportTable" (11) the width is 11 and the field 13, so "Linkage" is
    // followed by six spaces.
    size_t width = 0;
    for (const Json& e : report["exports"]) {
        width = std::max(width, e["name"].get<std::string>().size());
    }
    for (const Json& e : report["exports"]) {
        const std::string name = e["name"];
        // setw applies to the next item only, and the name uses it up. That matters for the
        // ordinal after it, since a Json value streamed with a width set would take it as a
        // request for indented output.
        out << "  " << std::left << std::setw(static_cast<int>(width) + 2)
            << (name.empty() ? "(by ordinal)" : name) << "ordinal " << e["ordinal"] << ", RVA "
            << hex_of(e["rva"]);
        if (e.contains("forwarder")) {
            out << ", forwards to " << e["forwarder"].get<std::string>();
        }
        out << "\n";
    }
    out << "\nimports:\n";
    for (const Json& dll : report["imports"]) {
        out << "  " << dll["dll"].get<std::string>()
            << (dll["delayed"].get<bool>() ? " (delayed)" : "") << ": "
            << symbol_list(dll["symbols"]) << "\n";
    }
    out << "\nbitmaps:\n";
    for (const Json& b : report["bitmaps"]) {
        // A bitmap has either an id, shown in hex, or a name, shown in JSON quotes, so the two
        // cannot be confused.
        out << "  " << (b.contains("id") ? hex_of(b["id"]) : b["name"].dump()) << "  " << b["width"]
            << " x " << b["height"] << ", " << b["bits_per_pixel"] << " bits per pixel"
            << (b["top_down"].get<bool>() ? ", top-down" : "") << ", language "
            << hex_of(b["language"]) << "\n";
    }
    out << "\nImportTable:";
    if (report["import_table"].is_null()) {
        out << " not exported\n";
    } else {
        for (const Json& entry : report["import_table"]) {
            out << " id " << hex_of(entry["id"]) << " -> " << hex_of(entry["pointer"]) << ";";
        }
        out << "\n";
    }
    const Json& linkage = report["linkage"];
    // The rest reads fields of the Linkage record, so a null one has to end the report here.
    if (linkage.is_null()) {
        out << "Linkage: not exported (not a gauge module)\n";
        return out.str();
    }
    out << "Linkage: module id " << hex_of(linkage["module_id"]) << ", module_init "
        << set_or_none(linkage["module_init"]) << ", module_deinit "
        << set_or_none(linkage["module_deinit"]) << ", reserved " << linkage["reserved"][0] << " "
        << linkage["reserved"][1] << " " << linkage["reserved"][2] << ", "
        << linkage["gauges"].size() << " gauge(s)\n";
    for (const Json& g : linkage["gauges"]) {
        out << "\n";
        describe_gauge(out, g);
    }
    return out.str();
}

} // namespace inspect

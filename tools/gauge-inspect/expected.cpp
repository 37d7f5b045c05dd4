// A module's expected records: what of its report they hold, how a file
// of them is compared with a module, and the first such file written from a
// module.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "host/core/numbers.h"
#include "inspect.h"

namespace inspect {

namespace {

// The report's sections that are the module's own records; the rest (PE
// facts, exports and imports) every module is checked against alike.
constexpr const char* record_sections[] = {"bitmaps", "import_table", "linkage"};

// Fields of the bitmaps and the Linkage records written in hex: the module
// id, resource ids, flags, colours and events, as a module's source spells
// them.
constexpr const char* hex_fields[] = {"module_id",       "id",         "image_id",   "draw_flags",
                                      "mouse_flags",     "event_id",   "text_color", "back_color",
                                      "highlight_color", "text_format"};

// Widest line of a written file.
constexpr size_t width = 100;

// `value` with every hex field that holds a number of 0 or more as "0x..."
// ("image_id": -1, no image, stays a number).
Json with_hex(const Json& value) {
    Json out = value;
    if (out.is_object()) {
        for (auto it = out.begin(); it != out.end(); ++it) {
            const std::string& key = it.key();
            Json& field = it.value();
            const bool hex_field = std::any_of(std::begin(hex_fields), std::end(hex_fields),
                                               [&](const char* name) { return key == name; });
            field = hex_field && field.is_number_integer() && field.get<int64_t>() >= 0
                        ? Json(hex(field.get<uint64_t>()))
                        : with_hex(field);
        }
    } else if (out.is_array()) {
        for (Json& entry : out) {
            entry = with_hex(entry);
        }
    }
    return out;
}

// `value` on one line, a space after each comma and colon:
// {"box": [0, 0, 35, 113], "cursor": 5}.
std::string one_line(const Json& value) {
    if (!value.is_structured()) {
        return value.dump();
    }
    std::string out(1, value.is_object() ? '{' : '[');
    for (auto it = value.begin(); it != value.end(); ++it) {
        out += it == value.begin() ? "" : ", ";
        out += value.is_object() ? Json(it.key()).dump() + ": " : "";
        out += one_line(*it);
    }
    return out + (value.is_object() ? '}' : ']');
}

// `value` written from `column` on, its members indented from `indent`: on
// one line when it fits; else its members packed onto lines of `width`, an
// array of records one record a line, a member too long for a line laid out
// the same way on lines of its own.
void lay_out(std::string& out, const Json& value, size_t indent, size_t column) {
    const std::string line = one_line(value);
    if (!value.is_structured() || column + line.size() <= width) {
        out += line;
        return;
    }
    const bool record_a_line = value.is_array() && value.front().is_object();
    const std::string inner(indent + 2, ' ');
    out += value.is_object() ? '{' : '[';
    size_t at = width; // the first member starts a line
    for (auto it = value.begin(); it != value.end(); ++it) {
        const std::string key = value.is_object() ? Json(it.key()).dump() + ": " : "";
        const std::string text = key + one_line(*it);
        const size_t comma = std::next(it) == value.end() ? 0 : 1;
        if (it != value.begin() && !record_a_line && at + 1 + text.size() + comma <= width) {
            out += ' ';
            at += 1;
        } else {
            out += "\n" + inner;
            at = inner.size();
        }
        if (at + text.size() + comma <= width) {
            out += text;
            at += text.size();
        } else {
            out += key;
            lay_out(out, *it, inner.size(), at + key.size());
            at = width; // the next member starts a line
        }
        out += comma ? "," : "";
        at += comma;
    }
    out += "\n" + std::string(indent, ' ') + (value.is_object() ? '}' : ']');
}

// A member's value as a difference names it: a scalar as itself, a record or
// list by its size.
std::string brief(const Json& value) {
    const std::string size = std::to_string(value.size());
    return value.is_object()  ? "a record of " + size + (value.size() == 1 ? " field" : " fields")
           : value.is_array() ? "a list of " + size + (value.size() == 1 ? " entry" : " entries")
                              : value.dump();
}

// Adds to `differences` where `actual` departs from `expected`, under `path`.
void compare(const Json& expected, const Json& actual, const std::string& path,
             std::vector<std::string>& differences) {
    if (expected.is_object() && actual.is_object()) {
        for (const auto& [key, value] : expected.items()) {
            if (!actual.contains(key)) {
                differences.push_back(path + "/" + key + ": not in the module");
            } else {
                compare(value, actual[key], path + "/" + key, differences);
            }
        }
        for (const auto& [key, value] : actual.items()) {
            if (!expected.contains(key)) {
                differences.push_back(path + "/" + key + ": " + brief(value) +
                                      " in the module, not in the expected records");
            }
        }
        return;
    }
    if (expected.is_array() && actual.is_array()) {
        if (expected.size() != actual.size()) {
            differences.push_back(path + ": " + std::to_string(actual.size()) +
                                  " entries, expected " + std::to_string(expected.size()) + " in " +
                                  actual.dump());
            return;
        }
        for (size_t i = 0; i < expected.size(); ++i) {
            compare(expected[i], actual[i], path + "/" + std::to_string(i), differences);
        }
        return;
    }
    int64_t spelled = 0;
    const bool hex_text = expected.is_string() && actual.is_number_integer() &&
                          actual.get<int64_t>() >= 0 &&
                          expected.get<std::string>().starts_with("0x") &&
                          host::read_integer(expected.get<std::string>(), spelled);
    const bool same = hex_text ? spelled == actual.get<int64_t>() : expected == actual;
    if (!same) {
        const std::string got = hex_text ? hex(actual.get<uint64_t>()) : actual.dump();
        differences.push_back(path + ": " + got + ", expected " + expected.dump());
    }
}

} // namespace

Json expected_records(const Json& report) {
    Json out = Json::object();
    for (const char* section : record_sections) {
        out[section] = report[section];
    }
    return out;
}

std::vector<std::string> record_differences(const Json& expected, const Json& records) {
    std::vector<std::string> differences;
    compare(expected, records, "", differences);
    return differences;
}

std::string expected_records_file(const Json& report) {
    Json records = expected_records(report);
    records["bitmaps"] = with_hex(records["bitmaps"]);
    records["linkage"] = with_hex(records["linkage"]);
    std::string out;
    lay_out(out, records, 0, 0);
    return out + "\n";
}

} // namespace inspect

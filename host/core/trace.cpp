/*
 * Builds trace records and turns them into JSON text by appending to one string. The public
 * serialisers share two helpers: append_value picks the form by the variant's type and hands texts
 * to append_string, which also writes the type and the keys. The builders at the end fill records
 * with frame 0 and raw texts, so conversion and escaping happen only when a record is serialised.
 */
#include "trace.h"

#include "ansi_text.h"

#include <charconv>
#include <cmath>

namespace host {

// With duplicate names the first wins, since add doesn't check for them. The pointer goes into
// `fields`, so a later add can invalidate it.
const TraceValue* TraceRecord::find(const std::string& key) const {
    for (const auto& [name, value] : fields) {
        if (name == key) {
            return &value;
        }
    }
    return nullptr;
}

namespace {

// A text as a JSON string: its bytes shown as UTF-8 (display_text), control
// characters escaped.
void append_string(std::string& out, const std::string& text) {
    out += '"';
    // Stays empty for valid UTF-8, and the loop then reads `text` itself.
    const std::string converted = is_utf8(text) ? std::string() : display_text(text);
    for (const char byte : converted.empty() ? text : converted) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass the `< 0x20`
        // test below.
        const auto c = static_cast<unsigned char>(byte);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                static const char* hex = "0123456789abcdef";
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += byte;
            }
        }
    }
    out += '"';
}

void append_value(std::string& out, const TraceValue& value) {
    if (const auto* i = std::get_if<int64_t>(&value)) {
        out += std::to_string(*i);
    } else if (const auto* d = std::get_if<double>(&value)) {
        if (!std::isfinite(*d)) {
            out += "null"; // JSON has no NaN or infinity
            return;
        }
        // The shortest form of a double takes at most 24 characters, so it fits. to_chars adds no
        // terminator, hence the append up to result.ptr. A whole value such as 5.0 comes out as 5.
        char buffer[32];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, *d);
        out.append(buffer, result.ptr);
    } else if (const auto* b = std::get_if<bool>(&value)) {
        out += *b ? "true" : "false";
    } else {
        append_string(out, std::get<std::string>(value));
    }
}

} // namespace

std::string to_json_value(const TraceValue& value) {
    std::string out;
    append_value(out, value);
    return out;
}

std::string to_json_line(const TraceRecord& record) {
    std::string out = "{\"frame\":" + std::to_string(record.frame) + ",\"type\":";
    append_string(out, record.type);
    for (const auto& [key, value] : record.fields) {
        out += ',';
        append_string(out, key);
        out += ':';
        append_value(out, value);
    }
    out += '}';
    return out;
}

TraceRecord registry_record(const std::string& op, const std::string& key, const std::string& name,
                            std::span<const uint8_t> bytes, long status) {
    static const char* digits = "0123456789abcdef";
    // Two digits a byte, high half first: 0x2F becomes "2f". No bytes give an empty string.
    std::string hex;
    for (uint8_t b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return TraceRecord{.frame = 0, .type = "registry", .fields = {}}
        .add("op", op)
        .add("key", key)
        .add("name", name)
        .add("bytes", hex)
        .add("status", int64_t{status});
}

TraceRecord message_box_record(const std::string& caption, const std::string& text) {
    return TraceRecord{.frame = 0, .type = "messagebox", .fields = {}}
        .add("caption", caption)
        .add("text", text);
}

TraceRecord sound_record(const std::string& op, const std::string& path, int64_t result) {
    return TraceRecord{.frame = 0, .type = "sound", .fields = {}}
        .add("op", op)
        .add("path", path)
        .add("result", result);
}

} // namespace host

// The trace: one record per observable effect, in order, written as JSON
// Lines. Records are built here and serialised here, so every frontend and
// test sees the same text.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace host {

// A field value: integers, floats (full precision), booleans and texts.
using TraceValue = std::variant<int64_t, double, bool, std::string>;

// One record: its frame, type and fields in the order they are written.
struct TraceRecord {
    int64_t frame = 0;
    std::string type;
    std::vector<std::pair<std::string, TraceValue>> fields;

    TraceRecord& add(std::string key, TraceValue value) {
        fields.emplace_back(std::move(key), std::move(value));
        return *this;
    }
    // The field of that name, or null.
    const TraceValue* find(const std::string& key) const;
};

// Receives every record the host emits.
using TraceSink = std::function<void(const TraceRecord&)>;

// {"frame":3,"type":"event","id":65570,"arg":0}; doubles in their shortest
// form that reads back as the same double, texts as UTF-8 (display_text:
// cp1252 when they are not UTF-8) escaped as JSON.
std::string to_json_line(const TraceRecord& record);

// A value as it would be written in JSON (used for error messages too).
std::string to_json_value(const TraceValue& value);

// The records of the platform layer, whichever registry, message box and
// sound library the modules reach: one registry call ("create", "open", "query", "set",
// "close"; `bytes` written as lowercase hex pairs, "0002..."), and one
// message box. Their frame is set when the host emits them.
TraceRecord registry_record(const std::string& op, const std::string& key, const std::string& name,
                            std::span<const uint8_t> bytes, long status);
TraceRecord message_box_record(const std::string& caption, const std::string& text);
// One call of the sound library: "load", "play" or "release", the path as the
// module passed it to load_sound, and the call's result.
TraceRecord sound_record(const std::string& op, const std::string& path, int64_t result);

} // namespace host

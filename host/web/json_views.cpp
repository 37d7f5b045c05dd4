#include "json_views.h"

#include "host/core/ansi_text.h"
#include "host/core/help_texts.h"
#include "host/core/native_platform.h"
#include "host/core/tokens.h"

namespace web {

using httplib::Response;
using nlohmann::json;

std::string json_text(const json& body) {
    return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

void send_json(Response& response, const json& body, int status) {
    response.status = status;
    response.set_header("Cache-Control", "no-store");
    response.set_content(json_text(body), "application/json");
}

void answer(Response& response, HostAccess access) {
    switch (access) {
    case HostAccess::done:
        send_json(response, {{"ok", true}});
        break;
    case HostAccess::box_open:
        send_json(response, {{"error", "a message box is open: press its OK first"}}, 409);
        break;
    case HostAccess::stopped:
        send_json(response, {{"error", "the panel has stopped"}}, 503);
        break;
    case HostAccess::flight_playing:
        send_json(response, {{"error", "a flight is playing: pause or stop it first"}}, 409);
        break;
    }
}

namespace {

// The page's name for a mouse record's cursor id.
const char* cursor_name(int32_t cursor) {
    switch (cursor) {
    case 1:
        return "up";
    case 2:
        return "down";
    case 5:
        return "hand";
    default:
        return "none";
    }
}

// Bytes as base64 (for pictures inside events): "PNG" -> "UE5H".
std::string base64(std::string_view bytes) {
    static constexpr char digits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        uint32_t group = 0;
        for (size_t k = 0; k < 3; ++k) {
            group = group << 8 | (k < n ? static_cast<uint8_t>(bytes[i + k]) : 0u);
        }
        for (size_t k = 0; k < 4; ++k) {
            out += k <= n ? digits[(group >> (18 - 6 * k)) & 0x3F] : '=';
        }
    }
    return out;
}

// The flight as the page shows it, with the server's own (serve --flight)
// that Play plays when the page sends none.
json flight_json(const FlightView& f, const std::string& default_file) {
    static constexpr const char* states[] = {"idle", "playing", "paused", "done", "stopped"};
    return {{"state", states[static_cast<int>(f.state)]},
            {"name", f.name},
            {"default", default_file},
            {"line", f.line},
            {"lines", f.lines},
            {"misses", f.misses},
            {"last_miss", f.last_miss},
            {"trace_from", f.trace_from},
            {"trace_to", f.trace_to},
            {"speed", f.speed}};
}

// The panel's windows (title, visible, size, whether it has a background
// bitmap), the gauges that could not be placed (label, window, position,
// size, why, whether a placeholder is drawn) and those yet to be placed
// while the panel starts (label, window, position, size). Names and titles are the
// panel's and modules' bytes, shown as display_text gives them.
void add_windows_json(json& layout, const Snapshot& snapshot) {
    json windows = json::array(), missing = json::array(), waiting = json::array();
    if (snapshot.panel) {
        for (const WindowView& w : snapshot.panel->windows) {
            windows.push_back({{"title", host::display_text(w.title)},
                               {"visible", w.visible},
                               {"width", w.width},
                               {"height", w.height},
                               {"background", w.background}});
        }
        for (const host::Placeholder& p : snapshot.panel->placeholders) {
            missing.push_back({{"label", host::display_text(p.label)},
                               {"why", host::display_text(p.why)},
                               {"window", p.window},
                               {"x", p.x},
                               {"y", p.y},
                               {"width", p.width},
                               {"height", p.height},
                               {"drawn", p.drawn},
                               {"line", p.line}});
        }
        for (const host::Placeholder& p : snapshot.panel->waiting) {
            waiting.push_back({{"label", host::display_text(p.label)},
                               {"window", p.window},
                               {"x", p.x},
                               {"y", p.y},
                               {"width", p.width},
                               {"height", p.height},
                               {"line", p.line}});
        }
    }
    layout["windows"] = windows;
    layout["missing"] = missing;
    layout["waiting"] = waiting;
}

// The panel's layout: its gauges, and the failure keys and digits to offer.
json layout_json(const Snapshot& snapshot, const std::string& panel_path) {
    json gauges = json::array();
    for (size_t i = 0; i < snapshot.gauges.size(); ++i) {
        const GaugeView& g = snapshot.gauges[i];
        gauges.push_back({{"index", i},
                          {"name", host::display_text(g.name)},
                          {"x", g.x},
                          {"y", g.y},
                          {"width", g.width},
                          {"height", g.height},
                          {"root_width", g.root_width},
                          {"root_height", g.root_height},
                          {"window", g.window},
                          {"line", g.line}});
    }
    json failures = json::array();
    for (const host::FailureKey& f : host::failure_keys) {
        failures.push_back({{"key", f.key}, {"name", f.name}});
    }
    json selections = json::array();
    for (const host::DigitSelection& s : host::digit_selections()) {
        selections.push_back({{"id", s.id}, {"name", s.name}});
    }
    return {{"panel", panel_path},
            {"layout", snapshot.layout},
            {"gauges", gauges},
            {"failures", failures},
            {"selections", selections}};
}

// A token for the side panel: its name, value and how to edit it ("bcd" as
// hex, "range" with a slider, "counter" read-only, or a plain "number"), from
// its row of the host variables.
json token_json(const TokenView& t) {
    const host::TokenInfo* row = host::token_info(t.token);
    json entry = {{"token", t.token},
                  {"name", host::token_label(t.token)},
                  {"value", t.value},
                  {"kind", "number"}};
    if (row == nullptr) {
        return entry;
    }
    if (row->kind == host::TokenKind::bcd) {
        entry["kind"] = "bcd";
    } else if (row->counter) {
        entry["kind"] = "counter";
    } else if (row->range) {
        entry["kind"] = "range";
        entry["min"] = row->range->min;
        entry["max"] = row->range->max;
        entry["step"] = row->range->step;
    }
    return entry;
}

// Where the registry is kept and whether what is tuned is being kept (the
// page's Memory card): file (null: in memory only), read_only (the file's
// mode forbids writing it), save_failures and the last one's save_error.
json registry_json() {
    const platform::RegistryFileStatus r = host::registry_status();
    return {{"file", r.file.empty() ? json(nullptr) : json(r.file)},
            {"read_only", r.read_only},
            {"save_failures", r.save_failures},
            {"save_error", r.save_error}};
}

// The latest notices of reloads: [{id, text}], oldest first; the page shows
// those it has not shown yet.
json notices_json(const LivePanel& panel) {
    json notices = json::array();
    for (const Notice& n : panel.notices()) {
        notices.push_back({{"id", n.id}, {"text", host::display_text(n.text)}});
    }
    return notices;
}

// The limits of the server that the page keeps to: the frame rate (18 Hz:
// its clock shows seconds), a flight's most bytes (a larger file is not
// sent) and its most speed (the speeds offered up to it).
json limits_json() {
    return {{"frame_rate", LivePanel::frames_per_second},
            {"flight_max_bytes", LivePanel::flight_max_bytes},
            {"flight_max_speed", LivePanel::flight_max_speed}};
}

// The state without the flight: what state_json and event_json begin with
// (the event's flight is read last, after its records).
json panel_state_json(const LivePanel& panel, const Snapshot& snapshot) {
    json revisions = json::array(), tokens = json::array();
    for (const GaugeView& g : snapshot.gauges) {
        revisions.push_back(g.revision);
    }
    for (const TokenView& t : snapshot.tokens) {
        tokens.push_back(token_json(t));
    }
    json box = nullptr;
    if (const std::optional<MessageBox> b = panel.message_box()) {
        box = {{"id", b->id},
               {"caption", host::display_text(b->caption)},
               {"text", host::display_text(b->text)}};
    }
    json link = nullptr;
    if (const std::optional<LinkView> l = panel.link_view()) {
        link = {{"state", l->state}, {"address", l->address}, {"driven", l->driven}};
    }
    return {{"link", link},
            {"frame", snapshot.frame},
            {"layout", snapshot.layout},
            {"revisions", revisions},
            {"selection", snapshot.selection},
            {"failed", snapshot.failed_keys},
            {"tokens", tokens},
            {"trace", panel.trace().last()},
            {"messagebox", box},
            {"registry", registry_json()},
            {"notices", notices_json(panel)},
            {"modules", panel.module_changes()}};
}

} // namespace

json state_json(const LivePanel& panel, const Snapshot& snapshot,
                const std::string& default_flight) {
    json state = panel_state_json(panel, snapshot);
    state["flight"] = flight_json(panel.flight(), default_flight);
    return state;
}

json panel_json(const Snapshot& snapshot, const std::string& panel_path, bool editable) {
    json layout = layout_json(snapshot, panel_path);
    add_windows_json(layout, snapshot);
    layout["editable"] = editable;
    layout["limits"] = limits_json();
    return layout;
}

json event_json(const LivePanel& panel, const Snapshot& snapshot, EventStream& stream,
                const std::string& default_flight) {
    json event = panel_state_json(panel, snapshot);
    json pictures = json::object();
    stream.revisions.resize(snapshot.gauges.size());
    for (size_t i = 0; i < snapshot.gauges.size(); ++i) {
        const GaugeView& g = snapshot.gauges[i];
        if (g.png && g.revision != stream.revisions[i]) {
            pictures[std::to_string(i)] = "data:image/png;base64," + base64(*g.png);
            stream.revisions[i] = g.revision;
        }
    }
    event["pictures"] = pictures;
    const uint64_t last = panel.trace().last();
    if (last < stream.trace_seen) {
        stream.trace_seen = 0; // cannot happen in one process; kept safe
    }
    if (!stream.started) {
        // A stream's first event also says how many records a stream starts
        // with: as many as the page keeps for a tab that joins later.
        stream.trace_seen = last > events_trace_records ? last - events_trace_records : 0;
        event["records_kept"] = events_trace_records;
    }
    const TraceSlice slice = panel.trace().since(stream.trace_seen);
    json records = json::array();
    for (const std::string& r : slice.records) {
        records.push_back(json::parse(r));
    }
    stream.trace_seen = slice.last;
    event["records"] = records;
    event["flight"] = flight_json(panel.flight(), default_flight);
    return event;
}

json hover_json(const host::MouseHit& hit) {
    return {{"cursor", cursor_name(hit.cursor)},
            {"help_id", hit.help_id},
            {"help", host::help_text(hit.help_id)}};
}

json edit_state_json(const PanelEditor& editor) {
    const PanelEditor::State s = editor.state();
    return {{"dirty", s.dirty},
            {"undo", s.undo},
            {"redo", s.redo},
            {"encoding", s.encoding == host::PanelDocument::Encoding::utf8 ? "utf-8" : "cp1252"}};
}

json palette_json(
    const std::vector<PaletteGauge>& gauges, const std::vector<std::string>& problems,
    const std::function<std::optional<PanelEditor::Placed>(const PaletteGauge&)>& placed) {
    json list = json::array();
    for (const PaletteGauge& g : gauges) {
        const std::optional<PanelEditor::Placed> at = placed(g);
        list.push_back(
            {{"module", host::display_text(g.module)},
             {"gauge", host::display_text(g.gauge)},
             {"width", g.width},
             {"height", g.height},
             {"placed",
              at ? json{{"line", at->line}, {"window", at->window}, {"where", at->where()}}
                 : json(nullptr)},
             {"picture",
              g.bmp.empty() ? json(nullptr) : json("data:image/bmp;base64," + base64(g.bmp))}});
    }
    return {{"gauges", list}, {"problems", problems}};
}

} // namespace web

#include "server.h"
#include "routes.h"

#include "file_watch.h"
#include "page_files.h"
#include "panel_editor.h"

#include "host/core/ansi_text.h"
#include "host/core/help_texts.h"
#include "host/core/native_platform.h"
#include "host/core/panel.h"
#include "host/core/placement.h"
#include "host/core/scenario.h"
#include "host/core/sounds.h"
#include "host/core/tokens.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>

namespace web {

namespace {

using httplib::Request;
using httplib::Response;
using nlohmann::json;

constexpr const char* loopback = "127.0.0.1";
// A connection holds a worker while it is open: an event stream for as long
// as its page, a slow client until the request watch ends it. Threads are
// cheap; the pool is large so that neither starves the page's requests, and
// the open event streams (one a browser) are bounded well below it.
constexpr size_t worker_threads = 256;
constexpr int max_event_streams = 16;
constexpr int listen_backlog = 128;
// A single read waits this long at most; RequestWatch bounds the whole request.
constexpr auto read_timeout = std::chrono::seconds(2);
// A connection must send a whole request within this time of its accept or
// of its last answer.
constexpr auto request_deadline = std::chrono::seconds(4);
constexpr auto watch_interval = std::chrono::milliseconds(500);
constexpr auto event_keepalive = std::chrono::seconds(15);
// A named event rather than an SSE comment: the page must see it to know
// the stream is alive while nothing changes (an EventSource hides comments).
constexpr std::string_view keepalive_event = "event: keepalive\ndata: {}\n\n";
// The page's own files, served without the token: /panel.js, /events.js, ...
constexpr const char* page_file_pattern = R"(/([a-z_]+\.(?:html|js|css)))";
constexpr size_t events_trace_records = 50; // trace records a new stream starts with

// A request the server refuses: 400 with the message.
struct BadRequest : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A request parameter (query string or path part); BadRequest when missing.
std::string param(const Request& request, const std::string& name) {
    if (!request.has_param(name.c_str())) {
        throw BadRequest("missing parameter " + name);
    }
    return request.get_param_value(name.c_str());
}

// A whole decimal integer within [min, max]: "12", "-3".
int64_t parse_integer(const std::string& text, const std::string& what, int64_t min, int64_t max) {
    int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < min || value > max) {
        throw BadRequest(what + " must be a whole number from " + std::to_string(min) + " to " +
                         std::to_string(max) + " (got \"" + text + "\")");
    }
    return value;
}

// A token value: a decimal number, or 0x-hex for a 32-bit pattern. Integer
// tokens (the BCD frequencies) take whole numbers that fit 32 bits.
double parse_token_value(const std::string& text, uint32_t token) {
    const std::string what = "value for token " + std::to_string(token);
    if (text.starts_with("0x") || text.starts_with("0X")) {
        uint64_t word = 0;
        const char* end = text.data() + text.size();
        const auto [ptr, ec] = std::from_chars(text.data() + 2, end, word, 16);
        if (text.size() == 2 || ec != std::errc() || ptr != end || word > 0xFFFFFFFF) {
            throw BadRequest(what + " must be 0x0 to 0xFFFFFFFF (got \"" + text + "\")");
        }
        return static_cast<double>(word);
    }
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value)) {
        throw BadRequest(what + " must be a number or 0x-hex (got \"" + text + "\")");
    }
    if (host::is_integer_token(token) &&
        (value != std::trunc(value) || value < -2147483648.0 || value > 4294967295.0)) {
        throw BadRequest(what + " must be a whole 32-bit number (got \"" + text + "\")");
    }
    return value;
}

// The gauge a path names, checked against the panel.
size_t gauge_index(const Request& request, const Snapshot& snapshot) {
    if (snapshot.gauges.empty()) {
        throw BadRequest("no gauge is placed yet");
    }
    return static_cast<size_t>(parse_integer(request.matches[1], "gauge index", 0,
                                             static_cast<int64_t>(snapshot.gauges.size()) - 1));
}

// A point in a gauge's root bitmap, from the x and y parameters.
gauge::PixelPoint root_point(const Request& request, const GaugeView& gauge) {
    return {
        static_cast<int32_t>(parse_integer(param(request, "x"), "x", 0, gauge.root_width - 1)),
        static_cast<int32_t>(parse_integer(param(request, "y"), "y", 0, gauge.root_height - 1))};
}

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

// JSON text of a body. Texts taken from a request (a bad parameter quoted
// in an error, a flight's file name) may hold any bytes: those that are not
// UTF-8 are written as U+FFFD instead of failing the answer.
std::string json_text(const json& body) {
    return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Answers with a JSON body that the browser must not keep.
void send_json(Response& response, const json& body, int status = 200) {
    response.status = status;
    response.set_header("Cache-Control", "no-store");
    response.set_content(json_text(body), "application/json");
}

// Answers a command: {"ok": true}, or why it could not run.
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

// Runs a pilot's command, written into the session as the scenario `line`.
void run_command(LivePanel& panel, Response& response, const std::string& line,
                 const std::function<bool(host::Host&)>& command) {
    answer(response, panel.pilot(line, command));
}

// The content type of a page file, by its extension.
const char* content_type(std::string_view name) {
    if (name.ends_with(".html")) {
        return "text/html; charset=utf-8";
    }
    if (name.ends_with(".js")) {
        return "text/javascript; charset=utf-8";
    }
    if (name.ends_with(".css")) {
        return "text/css; charset=utf-8";
    }
    return "application/octet-stream";
}

// Serves the embedded page file of that name; 404 for any other.
void send_page_file(Response& response, std::string_view name) {
    for (const PageFile& file : page_files()) {
        if (file.name == name) {
            response.set_header("Cache-Control", "no-cache");
            response.set_content(std::string(file.bytes), content_type(name));
            return;
        }
    }
    send_json(response, {{"error", "no such page file"}}, 404);
}

// The panel's windows (title, visible, size, whether it has a background
// bitmap) and the gauges that could not be placed (label, window, position,
// size, why, whether a placeholder is drawn). Names and titles are the
// panel's and modules' bytes, shown as display_text gives them.
void add_windows_json(json& layout, const Snapshot& snapshot) {
    json windows = json::array(), missing = json::array();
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
    }
    layout["windows"] = windows;
    layout["missing"] = missing;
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

// The panel's state (GET /api/state, and each event): frame, revisions,
// selection, failures, tokens, the trace's length, the open message box and
// the registry's keeping.
json state_json(const LivePanel& panel, const Snapshot& snapshot) {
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
    return {{"frame", snapshot.frame},        {"layout", snapshot.layout},
            {"revisions", revisions},         {"selection", snapshot.selection},
            {"failed", snapshot.failed_keys}, {"tokens", tokens},
            {"trace", panel.trace().last()},  {"messagebox", box},
            {"registry", registry_json()},    {"notices", notices_json(panel)}};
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

// A flight's speed=: how many times faster than flown it plays.
int flight_speed(const Request& req) {
    return static_cast<int>(
        parse_integer(param(req, "speed"), "speed", 1, LivePanel::flight_max_speed));
}

// The flight as the page shows it, with the server's own (serve --flight)
// that Play plays when the page sends none.
json flight_json(const FlightView& f, const std::string& default_file) {
    static constexpr const char* states[] = {"idle", "playing", "paused", "done"};
    return {{"state", states[static_cast<int>(f.state)]},
            {"name", f.name},
            {"default", default_file},
            {"line", f.line},
            {"lines", f.lines},
            {"misses", f.misses},
            {"last_miss", f.last_miss},
            {"trace_from", f.trace_from},
            {"speed", f.speed}};
}

// The server's own flight (serve --flight), read afresh at each Play. The
// answer's status when it can't be: 404 when there is none or it is gone,
// 413 when it is larger than a flight may be, 500 when it can't be read.
int read_default_flight(const std::string& file, std::string& text, std::string& error) {
    if (file.empty()) {
        error = "no flight to play: upload a scenario (serve was started without --flight)";
        return 404;
    }
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    if (!std::filesystem::exists(status)) {
        error = "the flight " + file + " is not found";
        return 404;
    }
    if (!std::filesystem::is_regular_file(status)) {
        error = "the flight " + file + " is no regular file";
        return 404;
    }
    if (std::filesystem::file_size(file, ec) > LivePanel::flight_max_bytes) {
        error = "the flight " + file + " is larger than " +
                std::to_string(LivePanel::flight_max_bytes) + " bytes";
        return 413;
    }
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    text = bytes.str();
    if (!in || ec || text.size() > LivePanel::flight_max_bytes) {
        error = "cannot read the flight " + file;
        return 500;
    }
    return 200;
}

// What one event stream has sent: the picture revisions and the last trace
// record, so that each event carries only what is new to its page.
struct EventStream {
    uint64_t changes = 0;
    uint64_t snapshot = 0; // sequence of the last snapshot sent
    bool started = false;
    std::vector<uint64_t> revisions;
    uint64_t trace_seen = 0;
};

// One event: the state of one snapshot, with the changed gauges'
// pictures (as data: addresses) and the trace records since the last event.
json event_json(const LivePanel& panel, const Snapshot& snapshot, EventStream& stream,
                const std::string& default_flight) {
    json event = state_json(panel, snapshot);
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
        stream.trace_seen = last > events_trace_records ? last - events_trace_records : 0;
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

} // namespace

// Every route of the page and its JSON interface. Reading routes use the
// snapshot (they answer while a message box holds the panel thread); commands
// go through LivePanel::with_host.
void add_routes(httplib::Server& server, LivePanel& panel, const ServeOptions& options,
                std::atomic<int>& streams) {
    const std::string panel_path = options.panel;
    server.Get("/", [](const Request&, Response& res) { send_page_file(res, "index.html"); });
    server.Get(page_file_pattern, [](const Request& req, Response& res) {
        send_page_file(res, req.matches[1].str());
    });

    // A sound a module plays, by the path it passed (Sound\zel_omi_click.wav),
    // found by the host's one rule; nothing outside the sound folder is served.
    server.Get("/api/sounds", [folder = options.sound_folder](const Request& req, Response& res) {
        const std::string file = host::sound_file(folder, param(req, "path"));
        std::error_code ec;
        if (file.empty() || !std::filesystem::is_regular_file(file, ec)) {
            send_json(res, {{"error", "no sound file for that path"}}, 404);
            return;
        }
        std::ifstream in(file, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        if (!in) {
            send_json(res, {{"error", "the sound file cannot be read"}}, 500);
            return;
        }
        res.set_header("Cache-Control", "max-age=3600");
        res.set_content(bytes.str(), "audio/wav");
    });
    server.Get("/api/panel",
               [&panel, panel_path, edit = options.edit](const Request&, Response& res) {
                   const Snapshot snapshot = panel.snapshot();
                   json layout = layout_json(snapshot, panel_path);
                   add_windows_json(layout, snapshot);
                   layout["editable"] = edit;
                   send_json(res, layout);
               });
    server.Get("/api/state",
               [&panel, default_flight = options.flight](const Request&, Response& res) {
                   json state = state_json(panel, panel.snapshot());
                   state["flight"] = flight_json(panel.flight(), default_flight);
                   send_json(res, state);
               });
    // Server-sent events: one at once, then one whenever something changed
    // (at most one per change, coalesced when the page reads slowly), and a
    // comment line now and then so that a dead page is noticed.
    server.Get("/api/events", [&panel, &streams, options](const Request&, Response& res) {
        if (++streams > max_event_streams) {
            --streams;
            send_json(res, {{"error", "too many pages are open on this panel"}}, 503);
            return;
        }
        auto stream = std::make_shared<EventStream>();
        res.set_header("Cache-Control", "no-store");
        res.set_chunked_content_provider(
            "text/event-stream",
            [&panel, stream, default_flight = options.flight](size_t, httplib::DataSink& sink) {
                if (stream->started) {
                    const uint64_t now = panel.wait_for_change(stream->changes, event_keepalive);
                    if (panel.stopping()) {
                        sink.done();
                        return true;
                    }
                    if (now == stream->changes) {
                        return sink.write(keepalive_event.data(), keepalive_event.size());
                    }
                    stream->changes = now;
                } else {
                    stream->changes = panel.wait_for_change(0, std::chrono::milliseconds(0));
                }
                // Every snapshot not sent yet (each frame's pictures), or
                // the latest again when only a message box or the flight
                // changed.
                std::vector<Snapshot> snapshots;
                if (stream->started) {
                    snapshots = panel.snapshots_since(stream->snapshot);
                }
                if (snapshots.empty()) {
                    snapshots.push_back(panel.snapshot());
                }
                std::string text = stream->started ? "" : "retry: 500\n";
                for (const Snapshot& snapshot : snapshots) {
                    text +=
                        "data: " + json_text(event_json(panel, snapshot, *stream, default_flight)) +
                        "\n\n";
                    stream->snapshot = snapshot.sequence;
                    stream->started = true;
                }
                return sink.write(text.data(), text.size());
            },
            [&streams](bool) { --streams; });
    });

    // The session so far as a scenario file, read from the recording's file
    // as the answer goes out.
    server.Get("/api/session.scn", [&panel](const Request&, Response& res) {
        const SessionContents session = panel.session();
        res.set_header("Cache-Control", "no-store");
        res.set_header("Content-Disposition", "attachment; filename=\"session.scn\"");
        res.set_content_provider(
            session.size(), "text/plain; charset=utf-8",
            [session](size_t offset, size_t length, httplib::DataSink& sink) {
                constexpr size_t chunk = 64 * 1024;
                std::string bytes;
                if (offset < session.length) {
                    const size_t n = std::min<uint64_t>({chunk, length, session.length - offset});
                    if (!session.file || !session.file->read(offset, n, bytes)) {
                        return false;
                    }
                } else {
                    bytes = session.tail.substr(offset - session.length, length);
                }
                return sink.write(bytes.data(), bytes.size());
            });
    });

    // The flight: play a scenario live (the text the page sends, or the
    // server's --flight), at a speed of 1 to 8 times as flown (changed while
    // it plays), pause or resume it, stop it. No path a request names is
    // opened.
    server.Post("/api/flight/play", [&panel, options](const Request& req, Response& res) {
        if (req.has_param("file")) {
            throw BadRequest("a flight is not read from a path the page names: send the "
                             "scenario's text (or start serve with --flight)");
        }
        const int speed = req.has_param("speed") ? flight_speed(req) : 1;
        std::string name, text, error;
        if (req.has_header("Content-Type")) {
            name = req.has_param("name") ? param(req, "name") : "uploaded flight";
            if (name.empty() || name.size() > 200 ||
                std::ranges::any_of(name, [](unsigned char c) { return c < 0x20 || c == 0x7F; })) {
                throw BadRequest("name must be 1 to 200 characters without control characters");
            }
            text = req.body;
        } else if (const int status = read_default_flight(options.flight, text, error);
                   status != 200) {
            send_json(res, {{"error", error}}, status);
            return;
        } else {
            name = options.flight;
        }
        if (!panel.play_flight(std::move(name), std::move(text), speed, error)) {
            send_json(res, {{"error", error}}, 409);
            return;
        }
        send_json(res, {{"ok", true}});
    });
    server.Post("/api/flight/pause", [&panel](const Request& req, Response& res) {
        panel.pause_flight(parse_integer(param(req, "on"), "on", 0, 1) == 1);
        send_json(res, {{"ok", true}});
    });
    server.Post("/api/flight/speed", [&panel](const Request& req, Response& res) {
        HostAccess access = HostAccess::done;
        if (!panel.set_flight_speed(flight_speed(req), access) && access == HostAccess::done) {
            send_json(res, {{"error", "no flight is playing or paused"}}, 409);
            return;
        }
        answer(res, access);
    });
    server.Post("/api/flight/stop", [&panel](const Request&, Response& res) {
        panel.stop_flight();
        send_json(res, {{"ok", true}});
    });

    server.Get("/api/trace", [&panel](const Request& req, Response& res) {
        const uint64_t since =
            req.has_param("since")
                ? static_cast<uint64_t>(parse_integer(param(req, "since"), "since", 0, 1LL << 53))
                : 0;
        const TraceSlice slice = panel.trace().since(since);
        // Records are JSON already: the reply is put together around them.
        std::string body = "{\"last\":" + std::to_string(slice.last) +
                           ",\"dropped\":" + std::to_string(slice.dropped) + ",\"records\":[";
        for (size_t i = 0; i < slice.records.size(); ++i) {
            body += (i == 0 ? "" : ",") + slice.records[i];
        }
        res.set_header("Cache-Control", "no-store");
        res.set_content(body + "]}", "application/json");
    });

    // The gauge's picture. Addressed with ?rev=N, the picture of the current
    // revision N never changes, so the browser may keep it.
    server.Get(R"(/api/gauges/([^/]+)/picture)", [&panel](const Request& req, Response& res) {
        const Snapshot snapshot = panel.snapshot();
        const GaugeView& g = snapshot.gauges[gauge_index(req, snapshot)];
        const bool current =
            req.has_param("rev") && parse_integer(param(req, "rev"), "rev", 0, 1LL << 53) ==
                                        static_cast<int64_t>(g.revision);
        if (!g.png) {
            send_json(res, {{"error", "this gaugehost cannot draw gauges"}}, 503);
            return;
        }
        res.set_header("Cache-Control", current ? "max-age=31536000, immutable" : "no-store");
        res.set_content(*g.png, "image/png");
    });
    // A window's ground (background bitmap and placeholders) at its size, for
    // the layout number given as ?layout=N.
    server.Get(R"(/api/windows/([^/]+)/picture)", [&panel](const Request& req, Response& res) {
        const Snapshot snapshot = panel.snapshot();
        const size_t count = snapshot.panel ? snapshot.panel->windows.size() : 0;
        if (count == 0) {
            throw BadRequest("no window is laid out yet");
        }
        const WindowView& w = snapshot.panel->windows[static_cast<size_t>(
            parse_integer(req.matches[1], "window index", 0, static_cast<int64_t>(count) - 1))];
        if (!w.png) {
            send_json(res, {{"error", "this gaugehost cannot draw windows"}}, 503);
            return;
        }
        res.set_header("Cache-Control", "no-cache");
        res.set_content(*w.png, "image/png");
    });
    server.Get(R"(/api/gauges/([^/]+)/hover)", [&panel](const Request& req, Response& res) {
        const Snapshot snapshot = panel.snapshot();
        const size_t index = gauge_index(req, snapshot);
        const gauge::PixelPoint p = root_point(req, snapshot.gauges[index]);
        host::MouseHit hit;
        const HostAccess access =
            panel.with_host([&](host::Host& h) { hit = h.hit(index, p.x, p.y); });
        if (access != HostAccess::done) {
            send_json(res, {{"error", "the panel is busy"}}, 409);
            return;
        }
        send_json(res, {{"cursor", cursor_name(hit.cursor)},
                        {"help_id", hit.help_id},
                        {"help", host::help_text(hit.help_id)}});
    });
    server.Post(R"(/api/gauges/([^/]+)/press)", [&panel](const Request& req, Response& res) {
        const Snapshot snapshot = panel.snapshot();
        const size_t index = gauge_index(req, snapshot);
        const gauge::PixelPoint p = root_point(req, snapshot.gauges[index]);
        const std::string button = req.has_param("button") ? param(req, "button") : "left";
        if (button != "left" && button != "right") {
            throw BadRequest("button must be left or right (got \"" + button + "\")");
        }
        const host::MouseButton b =
            button == "left" ? host::MouseButton::left : host::MouseButton::right;
        const std::string line = "click " + host::scenario_word(snapshot.gauges[index].name) + " " +
                                 std::to_string(p.x) + " " + std::to_string(p.y) +
                                 (b == host::MouseButton::right ? " right" : "") + " hold";
        run_command(panel, res, line, [&](host::Host& h) {
            h.click(index, p.x, p.y, b, host::Host::hold_until_release);
            return true;
        });
    });
    server.Post("/api/release", [&panel](const Request&, Response& res) {
        run_command(panel, res, "release", [](host::Host& h) {
            h.release();
            return true;
        });
    });

    server.Post(R"(/api/tokens/([^/]+))", [&panel](const Request& req, Response& res) {
        const auto token = static_cast<uint32_t>(parse_integer(req.matches[1], "token", 1, 0xFFFF));
        const double value = parse_token_value(param(req, "value"), token);
        const std::string line =
            "set " + std::to_string(token) + " " + host::to_json_value(host::TraceValue{value});
        run_command(panel, res, line, [&](host::Host& h) {
            h.tokens().set(token, value);
            return true;
        });
    });
    server.Post(R"(/api/failures/([^/]+))", [&panel](const Request& req, Response& res) {
        const auto key = static_cast<uint32_t>(parse_integer(req.matches[1], "failure key", 1, 99));
        if (std::ranges::none_of(host::failure_keys,
                                 [key](const host::FailureKey& f) { return f.key == key; })) {
            throw BadRequest("failure key " + std::to_string(key) + " is not one the host knows");
        }
        const bool on = parse_integer(param(req, "on"), "on", 0, 1) == 1;
        run_command(panel, res, "fail " + std::to_string(key) + (on ? " on" : " off"),
                    [&](host::Host& h) {
                        h.set_failure(key, on);
                        return true;
                    });
    });
    server.Post("/api/selection", [&panel](const Request& req, Response& res) {
        const auto id = static_cast<int32_t>(parse_integer(param(req, "id"), "id", 0, 99));
        if (id != 0 &&
            std::ranges::none_of(host::digit_selections(),
                                 [id](const host::DigitSelection& s) { return s.id == id; })) {
            throw BadRequest("selection " + std::to_string(id) + " names no radio digit");
        }
        run_command(panel, res, "select " + std::to_string(id), [&](host::Host& h) {
            h.select(id);
            return true;
        });
    });
    server.Post("/api/digit", [&panel](const Request& req, Response& res) {
        const std::string step = param(req, "step");
        if (step != "up" && step != "down") {
            throw BadRequest("step must be up or down (got \"" + step + "\")");
        }
        run_command(panel, res, step == "up" ? "digit +" : "digit -",
                    [&](host::Host& h) { return h.step_selected_digit(step == "up" ? 1 : -1); });
    });
    server.Post("/api/messagebox/ok", [&panel](const Request& req, Response& res) {
        const auto id = static_cast<uint64_t>(parse_integer(param(req, "id"), "id", 1, 1LL << 53));
        if (!panel.dismiss_message_box(id)) {
            send_json(res, {{"error", "no message box " + std::to_string(id) + " is open"}}, 409);
            return;
        }
        send_json(res, {{"ok", true}});
    });

    server.set_exception_handler([](const Request&, Response& res, std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const BadRequest& bad) {
            send_json(res, {{"error", bad.what()}}, 400);
        } catch (const std::exception& e) {
            send_json(res, {{"error", e.what()}}, 500);
        }
    });
    server.set_error_handler([](const Request&, Response& res) {
        if (res.body.empty()) {
            send_json(res, {{"error", res.status == 404 ? "no such address" : "request refused"}},
                      res.status);
        }
    });
}

namespace {

// The editor's state for the page: whether the text differs from the file,
// whether there is something to undo or redo, and the file's encoding.
json edit_state_json(const PanelEditor& editor) {
    const PanelEditor::State s = editor.state();
    return {{"dirty", s.dirty},
            {"undo", s.undo},
            {"redo", s.redo},
            {"encoding", s.encoding == host::PanelDocument::Encoding::utf8 ? "utf-8" : "cp1252"}};
}

// Answers an edit: the editor's state (and an added gauge's line), or why it
// was refused.
void answer_edit(Response& response, const PanelEditor& editor, const PanelEditor::Answer& edited) {
    if (edited.access != HostAccess::done) {
        answer(response, edited.access);
    } else if (edited.status != 200) {
        send_json(response, {{"error", host::display_text(edited.error)}}, edited.status);
    } else {
        send_json(response,
                  {{"ok", true}, {"line", edited.line}, {"edit", edit_state_json(editor)}});
    }
}

// A window index of the panel as it is laid out now.
size_t window_index(const Request& request, const LivePanel& panel) {
    const Snapshot snapshot = panel.snapshot();
    const size_t count = snapshot.panel ? snapshot.panel->windows.size() : 0;
    return static_cast<size_t>(
        parse_integer(param(request, "window"), "window", 0, static_cast<int64_t>(count) - 1));
}

// A position or size in a window's coordinates.
int coordinate(const Request& request, const std::string& name, int64_t min) {
    constexpr int64_t most = 100000;
    return static_cast<int>(parse_integer(param(request, name), name, min, most));
}

} // namespace

void add_edit_routes(httplib::Server& server, LivePanel& panel, PanelEditor& editor,
                     const ServeOptions& options) {
    // Every route but the editor's state wants an editable panel.
    const auto editing = [edit = options.edit](auto handler) {
        return [edit, handler](const Request& req, Response& res) {
            if (!edit) {
                send_json(res,
                          {{"error", "this panel is not editable: start gaugehost serve with "
                                     "--edit to lay it out in the page and save it"}},
                          403);
                return;
            }
            handler(req, res);
        };
    };
    // The module directories: the panel's own, then the module path.
    std::vector<std::string> dirs{std::filesystem::path(options.panel).parent_path().string()};
    dirs.insert(dirs.end(), options.module_search.begin(), options.module_search.end());
    server.Get("/api/edit", [&editor, edit = options.edit](const Request&, Response& res) {
        json state = edit_state_json(editor);
        state["editable"] = edit;
        send_json(res, state);
    });
    // A gauge's place: x and y, and a width and height (0 for the gauge's own).
    server.Post("/api/edit/place", editing([&](const Request& req, Response& res) {
                    const int line = coordinate(req, "line", 1);
                    const int x = coordinate(req, "x", -100000), y = coordinate(req, "y", -100000);
                    // Without a size, the line's own (or none) stays.
                    constexpr int keep = host::PanelDocument::keep_size;
                    const int width = req.has_param("width") ? coordinate(req, "width", 0) : keep;
                    const int height = req.has_param("height")  ? coordinate(req, "height", 0)
                                       : req.has_param("width") ? 0
                                                                : keep;
                    answer_edit(res, editor,
                                editor.edit(panel, [&](host::PanelDocument& d, std::string& e) {
                                    return d.place_gauge(line, x, y, width, height, e);
                                }));
                }));
    server.Post("/api/edit/remove", editing([&](const Request& req, Response& res) {
                    const int line = coordinate(req, "line", 1);
                    answer_edit(res, editor,
                                editor.edit(panel, [&](host::PanelDocument& d, std::string& e) {
                                    return d.remove_gauge(line, e);
                                }));
                }));
    // A gauge of the palette, by the names it listed.
    server.Post("/api/edit/add", editing([&, dirs](const Request& req, Response& res) {
                    const size_t window = window_index(req, panel);
                    const std::string module = param(req, "module"), name = param(req, "gauge");
                    const int x = coordinate(req, "x", -100000), y = coordinate(req, "y", -100000);
                    std::vector<std::string> problems;
                    const std::vector<PaletteGauge> palette = read_palette(dirs, problems);
                    const auto found = std::ranges::find_if(palette, [&](const PaletteGauge& g) {
                        return g.module == module && host::display_text(g.gauge) == name;
                    });
                    if (found == palette.end()) {
                        throw BadRequest("no module " + module + " with a gauge \"" + name +
                                         "\" in the module directories");
                    }
                    int line = 0;
                    PanelEditor::Answer edited =
                        editor.edit(panel, [&](host::PanelDocument& d, std::string& e) {
                            return d.add_gauge(window, found->module, found->gauge, x, y, line, e);
                        });
                    edited.line = line;
                    answer_edit(res, editor, edited);
                }));
    server.Post("/api/edit/title", editing([&](const Request& req, Response& res) {
                    const size_t window = window_index(req, panel);
                    const std::string title = param(req, "title");
                    answer_edit(res, editor,
                                editor.edit(panel, [&](host::PanelDocument& d, std::string& e) {
                                    return d.set_title(window, title, e);
                                }));
                }));
    server.Post("/api/edit/visible", editing([&](const Request& req, Response& res) {
                    const size_t window = window_index(req, panel);
                    const bool on = parse_integer(param(req, "on"), "on", 0, 1) == 1;
                    answer_edit(res, editor,
                                editor.edit(panel, [&](host::PanelDocument& d, std::string& e) {
                                    return d.set_visible(window, on, e);
                                }));
                }));
    server.Post("/api/edit/undo", editing([&](const Request&, Response& res) {
                    answer_edit(res, editor, editor.undo(panel));
                }));
    server.Post("/api/edit/redo", editing([&](const Request&, Response& res) {
                    answer_edit(res, editor, editor.redo(panel));
                }));
    server.Post("/api/edit/save", editing([&](const Request&, Response& res) {
                    answer_edit(res, editor, editor.save());
                }));
    server.Post("/api/edit/reload", editing([&](const Request&, Response& res) {
                    answer_edit(res, editor, editor.reload(panel));
                }));
    // The text Save would write, as a download; its bytes as they are.
    server.Get("/api/edit/panel.cfg", editing([&](const Request&, Response& res) {
                   const std::string name = std::filesystem::path(options.panel).filename();
                   res.set_header("Cache-Control", "no-store");
                   res.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
                   res.set_content(editor.text(), "application/octet-stream");
               }));
    // Every gauge of every module in the module directories, each with its
    // root bitmap (a .bmp data: address); no module code runs for it.
    server.Get("/api/palette", editing([dirs](const Request&, Response& res) {
                   std::vector<std::string> problems;
                   json gauges = json::array();
                   for (const PaletteGauge& g : read_palette(dirs, problems)) {
                       gauges.push_back({{"module", host::display_text(g.module)},
                                         {"gauge", host::display_text(g.gauge)},
                                         {"width", g.width},
                                         {"height", g.height},
                                         {"picture", g.bmp.empty() ? json(nullptr)
                                                                   : json("data:image/bmp;base64," +
                                                                          base64(g.bmp))}});
                   }
                   send_json(res, {{"gauges", gauges}, {"problems", problems}});
               }));
}

namespace {

// Only this server's own page may drive it: a request must name the server
// as its Host (no DNS rebinding), and when the browser says which page sent
// it (Origin), that page must be the server's own (no cross-site commands).
httplib::Server::HandlerResponse own_page_only(const Request& req, Response& res, int port) {
    const std::string ip = std::string(loopback) + ":" + std::to_string(port);
    const std::string name = "localhost:" + std::to_string(port);
    const std::string host = req.get_header_value("Host");
    const std::string origin = req.get_header_value("Origin");
    if ((host == ip || host == name) &&
        (origin.empty() || origin == "http://" + ip || origin == "http://" + name)) {
        return httplib::Server::HandlerResponse::Unhandled;
    }
    send_json(res, {{"error", "only the live panel's own page may use this server"}}, 403);
    return httplib::Server::HandlerResponse::Handled;
}

// Whether two tokens are equal, in a time that does not tell how much of
// them matched.
bool same_token(std::string_view given, std::string_view token) {
    if (given.size() != token.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (size_t i = 0; i < token.size(); ++i) {
        difference |= static_cast<unsigned char>(given[i] ^ token[i]);
    }
    return difference == 0;
}

// The value of cookie `name` in the request's Cookie header ("" if none):
// "a=1; gaugehost_token_8098=f00d" -> "f00d".
std::string cookie(const Request& req, const std::string& name) {
    const std::string header = req.get_header_value("Cookie");
    for (size_t at = 0; at < header.size();) {
        const size_t end = std::min(header.find(';', at), header.size());
        std::string_view pair = std::string_view(header).substr(at, end - at);
        pair.remove_prefix(std::min(pair.find_first_not_of(' '), pair.size()));
        if (pair.starts_with(name + "=")) {
            return std::string(pair.substr(name.size() + 1));
        }
        at = end + 1;
    }
    return "";
}

// Any local user can reach the port, so the interface wants the token made
// at start: in the address's ?token= (as printed), or in the cookie the
// server sets when the address carries it, so that the page's own requests
// and a reload of the bare address carry it too. The page itself ("/" and its
// files) is served without it. The cookie is named by the port: two servers
// on one machine share the browser's cookies for 127.0.0.1.
httplib::Server::HandlerResponse token_only(const Request& req, Response& res, int port,
                                            const std::string& token) {
    if (token.empty()) {
        return httplib::Server::HandlerResponse::Unhandled;
    }
    const std::string name = "gaugehost_token_" + std::to_string(port);
    if (req.has_param("token") && same_token(req.get_param_value("token"), token)) {
        res.set_header("Set-Cookie", name + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
        return httplib::Server::HandlerResponse::Unhandled;
    }
    static const std::regex page_file(page_file_pattern);
    if (req.path == "/" || std::regex_match(req.path, page_file) ||
        same_token(cookie(req, name), token)) {
        return httplib::Server::HandlerResponse::Unhandled;
    }
    send_json(res,
              {{"error", "this panel wants its token: open the address gaugehost serve printed "
                         "(http://127.0.0.1:" +
                             std::to_string(port) + "/?token=...), or add its ?token= here"}},
              403);
    return httplib::Server::HandlerResponse::Handled;
}

// The one body policy: the routes that take a request body, one line each,
// with its content type and the most bytes it may have. Every other request
// carries its parameters in the address and no body.
struct BodyRule {
    const char* method;
    const char* path;
    const char* content_type; // the media type, without parameters
    size_t max_bytes;
};
constexpr BodyRule body_rules[] = {
    // A scenario the page uploads to fly.
    {.method = "POST",
     .path = "/api/flight/play",
     .content_type = "text/plain",
     .max_bytes = LivePanel::flight_max_bytes},
};

// The media type of a Content-Type value, lower case: "text/plain" for
// "Text/Plain; charset=utf-8".
std::string media_type(const std::string& value) {
    std::string type = value.substr(0, value.find(';'));
    const auto blank = [](unsigned char c) { return c == ' ' || c == '\t'; };
    while (!type.empty() && blank(type.back())) {
        type.pop_back();
    }
    type.erase(0, std::min(type.size(), type.find_first_not_of(" \t")));
    std::ranges::transform(type, type.begin(), [](unsigned char c) { return std::tolower(c); });
    return type;
}

// Applies the body policy before the HTTP library reads a body: a body must
// announce its length (no chunked transfer), fit its route's limit (none
// for a route that takes no body) and be of its route's type; a POST, PUT,
// PATCH or DELETE says Content-Length, 0 when it has no body. A refused request closes its
// connection, so that a body never sent or never read is not waited for.
httplib::Server::HandlerResponse body_policy(const Request& req, Response& res) {
    const BodyRule* rule = nullptr;
    for (const BodyRule& r : body_rules) {
        if (req.method == r.method && req.path == r.path) {
            rule = &r;
        }
    }
    const size_t limit = rule != nullptr ? rule->max_bytes : 0;
    // The methods whose body the library reads, to the end of the connection
    // when no length is given.
    const bool reads_body = req.method == "POST" || req.method == "PUT" || req.method == "PATCH" ||
                            req.method == "DELETE" || req.method == "PRI";
    const bool has_length = req.has_header("Content-Length");
    const std::string length_text = req.get_header_value("Content-Length");
    uint64_t length = 0;
    const auto [end, ec] =
        std::from_chars(length_text.data(), length_text.data() + length_text.size(), length);
    int status = 0;
    std::string why;
    if (req.has_header("Transfer-Encoding")) {
        status = 411;
        why = "a request body must come with its Content-Length (no Transfer-Encoding)";
    } else if (has_length && (length_text.empty() || ec != std::errc() ||
                              end != length_text.data() + length_text.size())) {
        status = 400;
        why = "Content-Length must be a whole number of bytes (got \"" + length_text + "\")";
    } else if (!has_length && reads_body) {
        status = 411;
        why = "a " + req.method + " must say its Content-Length (0 when it has no body)";
    } else if (length > limit) {
        status = 413;
        why = limit == 0 ? req.method + " " + req.path +
                               " takes no request body (Content-Length must be 0)"
                         : "the body of " + req.method + " " + req.path + " may have at most " +
                               std::to_string(limit) + " bytes (got " + length_text + ")";
    } else if (length > 0 &&
               media_type(req.get_header_value("Content-Type")) != rule->content_type) {
        status = 415;
        why = "the body of " + req.method + " " + req.path + " must be " + rule->content_type +
              " (got \"" + req.get_header_value("Content-Type") + "\")";
    } else {
        return httplib::Server::HandlerResponse::Unhandled;
    }
    res.set_header("Connection", "close");
    send_json(res, {{"error", why}}, status);
    return httplib::Server::HandlerResponse::Handled;
}

// Calls `visit` with each of the server's sockets: the listening one (peer
// port 0) and every accepted connection (its peer's port). The HTTP library
// keeps its sockets to itself; they are found among the process's open files
// by their local address.
void for_each_socket(int port, const std::function<void(int fd, int peer_port)>& visit) {
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) {
        return;
    }
    while (const dirent* entry = readdir(fds)) {
        int fd = -1;
        const std::string_view name = entry->d_name;
        if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc() ||
            fd == dirfd(fds)) {
            continue;
        }
        sockaddr_in local{}, peer{};
        socklen_t size = sizeof local, peer_size = sizeof peer;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) == 0 &&
            local.sin_family == AF_INET && ntohs(local.sin_port) == port) {
            const bool connected =
                getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) == 0;
            visit(fd, connected ? ntohs(peer.sin_port) : 0);
        }
    }
    closedir(fds);
}

// Ends every connection to the server's port at once. A worker waits out its
// read or keep-alive timeout on an idle one; shutting the sockets down wakes
// every such wait, so that a stop takes a frame or two, not seconds.
void drop_connections(int port) {
    for_each_socket(port, [](int fd, int peer_port) {
        if (peer_port != 0) {
            shutdown(fd, SHUT_RDWR);
        }
    });
}

// Ends connections that hold a worker without sending a whole request. The
// library's read timeout is per read, so a client sending a header line now
// and then would keep its worker for ever. A connection has request_deadline
// from when it is first seen, or from its last answer, to send its next
// request; while a request is being answered (an event stream for as long as
// its page is open) it is left alone. Connections are known by their peer's
// port (all are from 127.0.0.1).
class RequestWatch {
  public:
    // A request's head has arrived whole (called before it is routed).
    void begin(int peer_port) {
        std::lock_guard lock(mutex_);
        connections_[peer_port].answering = true;
    }
    // Its answer is written (the library's logger).
    void end(int peer_port) {
        std::lock_guard lock(mutex_);
        connections_[peer_port] = {.answering = false, .since = Clock::now()};
    }
    // Shuts down the connections past their deadline; forgets closed ones.
    void sweep(int port) {
        const Clock::time_point now = Clock::now();
        std::lock_guard lock(mutex_);
        std::set<int> open;
        for_each_socket(port, [&](int fd, int peer_port) {
            if (peer_port == 0) {
                return;
            }
            open.insert(peer_port);
            const auto [it, first_seen] =
                connections_.try_emplace(peer_port, Connection{.answering = false, .since = now});
            if (!it->second.answering && now - it->second.since > request_deadline) {
                shutdown(fd, SHUT_RDWR);
            }
        });
        std::erase_if(connections_, [&](const auto& c) { return !open.contains(c.first); });
    }

  private:
    using Clock = std::chrono::steady_clock;
    struct Connection {
        bool answering = false;
        Clock::time_point since = Clock::now();
    };
    std::mutex mutex_;
    std::map<int, Connection> connections_; // by peer port
};

// A new random token: 24 bytes from the kernel's generator, as hex.
std::string make_token() {
    unsigned char bytes[24];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        throw std::runtime_error("cannot make a token: no random bytes");
    }
    std::string token;
    for (const unsigned char b : bytes) {
        token += "0123456789abcdef"[b >> 4];
        token += "0123456789abcdef"[b & 15];
    }
    return token;
}

} // namespace

void guard_requests(httplib::Server& server, int port, const std::string& token,
                    const std::function<void(const Request&)>& on_request) {
    server.set_pre_routing_handler([port, token, on_request](const Request& req, Response& res) {
        if (on_request) {
            on_request(req);
        }
        using Verdict = httplib::Server::HandlerResponse;
        if (own_page_only(req, res, port) == Verdict::Handled ||
            token_only(req, res, port, token) == Verdict::Handled) {
            return Verdict::Handled;
        }
        return body_policy(req, res);
    });
    // The library's own limit, behind the policy's.
    size_t largest = 0;
    for (const BodyRule& r : body_rules) {
        largest = std::max(largest, r.max_bytes);
    }
    server.set_payload_max_length(largest);
}

namespace {

// Errors and warnings of the panel, on standard error.
void diagnostic(const std::string& message) {
    std::cerr << "gaugehost: " << message << "\n";
}

// The panel's gauges with their module files and its windows' backgrounds;
// false (with a message on standard error) when the panel cannot be read.
// What it could not find is reported here; placing decides the rest.
bool resolve_panel(const ServeOptions& options, const std::string& text, ResolvedPanel& panel) {
    std::string error;
    std::vector<std::string> warnings;
    if (!host::resolve_panel_text(options.panel, text, options.module_search, panel, warnings,
                                  error)) {
        diagnostic(error);
        return false;
    }
    for (const std::string& warning : warnings) {
        diagnostic(warning);
    }
    return true;
}

// The head of a recorded session: what it is, the registry refusal the
// server was started with (a flight starts without one, as a replay does)
// and the panel.
SessionHeader session_header(const ServeOptions& options) {
    const std::filesystem::path panel_file = std::filesystem::absolute(options.panel);
    return [panel_file, deny = options.registry_deny](bool flight) {
        std::vector<std::string> lines = {
            "# A live " + std::string(flight ? "flight" : "session") + " on " +
                panel_file.filename().string() +
                ", recorded by gaugehost serve; `gaugehost run` replays it",
            flight ? "# with the same trace (a flight's registry starts empty, as the replay's)."
                   : "# with the same trace (its registry starts empty, as serve's did unless\n"
                     "# its hive file held values then).",
        };
        if (!flight && !deny.empty()) {
            lines.push_back("registry deny " + deny);
        }
        lines.push_back("panel " + host::scenario_word(panel_file.lexically_normal().string()));
        return lines;
    };
}

// Reload in place: the module files beside the panel and in the module
// directories (those that exist) are watched, each change handed to the
// panel; the panel file too, whose changes the panel follows (PanelEditor::
// follow_disk). A directory that can't be watched is said and left out.
std::unique_ptr<FileWatch> watch_files(const ServeOptions& options, LivePanel& panel,
                                       PanelEditor& editor) {
    const std::filesystem::path panel_file =
        std::filesystem::path(options.panel).lexically_normal();
    auto watch =
        std::make_unique<FileWatch>([&panel, &editor, panel_file](const std::string& path) {
            if (std::filesystem::path(path).lexically_normal() == panel_file) {
                editor.follow_disk(panel);
            } else {
                panel.module_changed(path);
            }
        });
    if (std::string error; !watch->add_file(options.panel, error)) {
        diagnostic(error + ": the panel does not follow changes to it");
    }
    const std::filesystem::path beside = std::filesystem::path(options.panel).parent_path();
    std::vector<std::string> dirs{beside.empty() ? "." : beside.string()};
    dirs.insert(dirs.end(), options.module_search.begin(), options.module_search.end());
    for (const std::string& dir : dirs) {
        std::error_code ec;
        if (std::string error; std::filesystem::is_directory(dir, ec) &&
                               !watch->add_directory(dir, host::module_suffix(), error)) {
            diagnostic(error + ": its modules are not reloaded when they change");
        }
    }
    panel.reload_in_place(options.module_search);
    return watch;
}

} // namespace

int serve(const ServeOptions& options) {
    ResolvedPanel resolved;
    std::string text; // the panel file's bytes, read once: the editor starts from them
    if (!host::read_file_bytes(options.panel, text)) {
        diagnostic(options.panel + ": cannot open panel file");
        return 1;
    }
    if (!resolve_panel(options, text, resolved)) {
        return 1;
    }
    // Strict, every gauge is checked before the port is taken; they are
    // placed after it, so that message boxes at start-up reach the page.
    if (std::string error; options.strict && !host::check_panel(resolved, error)) {
        diagnostic(error);
        return 1;
    }
    // SIGINT and SIGTERM are taken with sigtimedwait below; blocked before any
    // thread starts, so that every thread inherits the mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    LivePanel panel(std::move(resolved), options.strict, options.picture, options.window_picture,
                    diagnostic, session_header(options));
    PanelEditor editor(options.panel, options.module_search, std::move(text), diagnostic);
    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(worker_threads); };
    server.set_keep_alive_timeout(2);
    server.set_read_timeout(read_timeout);
    // Small writes (events, JSON answers) go out at once: without this,
    // Nagle's algorithm holds them for the browser's delayed ACK (40 ms).
    server.set_tcp_nodelay(true);
    // The library's default also sets SO_REUSEPORT, which lets a second
    // server share the port and take half its requests; SO_REUSEADDR alone
    // still lets a restart bind while the last connections wait out TIME_WAIT.
    server.set_socket_options([](socket_t socket) {
        const int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    const std::unique_ptr<FileWatch> files =
        options.watch ? watch_files(options, panel, editor) : nullptr;
    std::atomic<int> streams = 0;
    add_routes(server, panel, options, streams);
    add_edit_routes(server, panel, editor, options);
    const int port = options.port == 0 ? server.bind_to_any_port(loopback)
                     : server.bind_to_port(loopback, options.port) ? options.port
                                                                   : -1;
    if (port <= 0) {
        diagnostic("cannot listen on " + std::string(loopback) + ":" +
                   std::to_string(options.port) + " (is the port in use?)");
        return 1;
    }
    // The library listens with a backlog of 5; a burst of connections (a
    // page's, a script's) would be refused. Listening again sets a longer one.
    for_each_socket(port, [](int fd, int peer_port) {
        if (peer_port == 0) {
            listen(fd, listen_backlog);
        }
    });
    const std::string token = options.token ? make_token() : "";
    RequestWatch watch;
    guard_requests(server, port, token,
                   [&watch](const Request& req) { watch.begin(req.remote_port); });
    server.set_logger(
        [&watch](const Request& req, const Response&) { watch.end(req.remote_port); });
    std::thread http([&server] { server.listen_after_bind(); });
    std::cout << "gaugehost: the live panel is at http://" << loopback << ":" << port << "/"
              << (token.empty() ? "" : "?token=" + token) << " (Ctrl-C stops it)" << std::endl;
    // Gauges are placed after the server listens, so that a message box at
    // start-up reaches the page.
    panel.start();
    if (files) {
        files->start();
    }
    auto next_sweep = std::chrono::steady_clock::now();
    while (!panel.failed()) {
        timespec wait{.tv_sec = 0, .tv_nsec = 50'000'000}; // a stop within a frame
        if (sigtimedwait(&stop_signals, nullptr, &wait) > 0) {
            break;
        }
        if (std::chrono::steady_clock::now() >= next_sweep) {
            watch.sweep(port);
            next_sweep += watch_interval;
        }
    }
    panel.stop(); // also ends the event streams
    server.stop();
    drop_connections(port);
    http.join();
    return panel.failed() ? 1 : 0;
}

} // namespace web

#include "routes.h"

#include "connections.h"
#include "file_read.h"
#include "json_views.h"
#include "page_files.h"

#include "host/core/ansi_text.h"
#include "host/core/numbers.h"
#include "host/core/scenario.h"
#include "host/core/sounds.h"
#include "host/core/tokens.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace web {

using httplib::Request;
using httplib::Response;
using nlohmann::json;

// What a handler works on: the panel, its editor, the server's options, the
// count of open event streams and the module directories (the panel's own,
// then the module path) the palette reads.
struct RouteContext {
    LivePanel& panel;
    PanelEditor& editor;
    ServeOptions options;
    std::atomic<int>& streams;
    std::vector<std::string> module_dirs;
};

namespace {

constexpr int max_event_streams = 16;
constexpr auto event_keepalive = std::chrono::seconds(15);
// A named event rather than an SSE comment: the page must see it to know
// the stream is alive while nothing changes (an EventSource hides comments).
constexpr std::string_view keepalive_event = "event: keepalive\ndata: {}\n\n";
constexpr BodyRule no_body = {.type = nullptr, .max_bytes = 0};

// The handlers, one a route (bodies below the table).
using Context = RouteContext;
void get_page(const Context&, const Request&, Response&);
void get_page_file(const Context&, const Request&, Response&);
void get_sound(const Context&, const Request&, Response&);
void get_panel(const Context&, const Request&, Response&);
void get_state(const Context&, const Request&, Response&);
void get_events(const Context&, const Request&, Response&);
void get_session(const Context&, const Request&, Response&);
void play_flight(const Context&, const Request&, Response&);
void pause_flight(const Context&, const Request&, Response&);
void set_flight_speed(const Context&, const Request&, Response&);
void stop_flight(const Context&, const Request&, Response&);
void get_trace(const Context&, const Request&, Response&);
void get_gauge_picture(const Context&, const Request&, Response&);
void get_window_picture(const Context&, const Request&, Response&);
void get_hover(const Context&, const Request&, Response&);
void press(const Context&, const Request&, Response&);
void release(const Context&, const Request&, Response&);
void set_token(const Context&, const Request&, Response&);
void set_failure(const Context&, const Request&, Response&);
void select_digit(const Context&, const Request&, Response&);
void step_digit(const Context&, const Request&, Response&);
void dismiss_box(const Context&, const Request&, Response&);
void get_edit(const Context&, const Request&, Response&);
void edit_place(const Context&, const Request&, Response&);
void edit_remove(const Context&, const Request&, Response&);
void edit_add(const Context&, const Request&, Response&);
void edit_move(const Context&, const Request&, Response&);
void edit_size(const Context&, const Request&, Response&);
void edit_batch(const Context&, const Request&, Response&);
void edit_title(const Context&, const Request&, Response&);
void edit_visible(const Context&, const Request&, Response&);
void edit_undo(const Context&, const Request&, Response&);
void edit_redo(const Context&, const Request&, Response&);
void edit_save(const Context&, const Request&, Response&);
void edit_reload(const Context&, const Request&, Response&);
void get_edited_panel(const Context&, const Request&, Response&);
void get_palette(const Context&, const Request&, Response&);

// Every route of the page and its JSON interface. Reading routes use the
// snapshot (they answer while a message box holds the panel thread);
// commands go through the panel's host turn. Adding a route is a row here
// and its handler.
constexpr Route route_table[] = {
    // The page and its own files: /panel.js, /events.js, ...
    {.method = "GET", .path = "/", .body = no_body, .access = Access::page, .handler = get_page},
    {.method = "GET",
     .path = R"(/([a-z_]+\.(?:html|js|css)))",
     .body = no_body,
     .access = Access::page,
     .handler = get_page_file},
    {.method = "GET",
     .path = "/api/sounds",
     .body = no_body,
     .access = Access::token,
     .handler = get_sound},
    {.method = "GET",
     .path = "/api/panel",
     .body = no_body,
     .access = Access::token,
     .handler = get_panel},
    {.method = "GET",
     .path = "/api/state",
     .body = no_body,
     .access = Access::token,
     .handler = get_state},
    {.method = "GET",
     .path = "/api/events",
     .body = no_body,
     .access = Access::token,
     .handler = get_events},
    {.method = "GET",
     .path = "/api/session.scn",
     .body = no_body,
     .access = Access::token,
     .handler = get_session},
    // A scenario the page uploads to fly.
    {.method = "POST",
     .path = "/api/flight/play",
     .body = {.type = "text/plain", .max_bytes = LivePanel::flight_max_bytes},
     .access = Access::token,
     .handler = play_flight},
    {.method = "POST",
     .path = "/api/flight/pause",
     .body = no_body,
     .access = Access::token,
     .handler = pause_flight},
    {.method = "POST",
     .path = "/api/flight/speed",
     .body = no_body,
     .access = Access::token,
     .handler = set_flight_speed},
    {.method = "POST",
     .path = "/api/flight/stop",
     .body = no_body,
     .access = Access::token,
     .handler = stop_flight},
    {.method = "GET",
     .path = "/api/trace",
     .body = no_body,
     .access = Access::token,
     .handler = get_trace},
    {.method = "GET",
     .path = R"(/api/gauges/([^/]+)/picture)",
     .body = no_body,
     .access = Access::token,
     .handler = get_gauge_picture},
    {.method = "GET",
     .path = R"(/api/windows/([^/]+)/picture)",
     .body = no_body,
     .access = Access::token,
     .handler = get_window_picture},
    {.method = "GET",
     .path = R"(/api/gauges/([^/]+)/hover)",
     .body = no_body,
     .access = Access::token,
     .handler = get_hover},
    {.method = "POST",
     .path = R"(/api/gauges/([^/]+)/press)",
     .body = no_body,
     .access = Access::token,
     .handler = press},
    {.method = "POST",
     .path = "/api/release",
     .body = no_body,
     .access = Access::token,
     .handler = release},
    {.method = "POST",
     .path = R"(/api/tokens/([^/]+))",
     .body = no_body,
     .access = Access::token,
     .handler = set_token},
    {.method = "POST",
     .path = R"(/api/failures/([^/]+))",
     .body = no_body,
     .access = Access::token,
     .handler = set_failure},
    {.method = "POST",
     .path = "/api/selection",
     .body = no_body,
     .access = Access::token,
     .handler = select_digit},
    {.method = "POST",
     .path = "/api/digit",
     .body = no_body,
     .access = Access::token,
     .handler = step_digit},
    {.method = "POST",
     .path = "/api/messagebox/ok",
     .body = no_body,
     .access = Access::token,
     .handler = dismiss_box},
    // The panel editor: its state answers without --edit too.
    {.method = "GET",
     .path = "/api/edit",
     .body = no_body,
     .access = Access::token,
     .handler = get_edit},
    {.method = "POST",
     .path = "/api/edit/place",
     .body = no_body,
     .access = Access::edit,
     .handler = edit_place},
    {.method = "POST",
     .path = "/api/edit/remove",
     .body = no_body,
     .access = Access::edit,
     .handler = edit_remove},
    {.method = "POST",
     .path = "/api/edit/add",
     .body = no_body,
     .access = Access::edit,
     .handler = edit_add},
    // Several gauges placed, removed and added as one edit (one undo step).
    {.method = "POST",
     .path = "/api/edit/batch",
     .body = {.type = "application/json", .max_bytes = 256 * 1024},
     .access = Access::edit,
     .handler = edit_batch},
    {.method = "POST",
     .path = "/api/edit/move",
     .body = no_body,
     .access = Access::edit,
     .handler = edit_move},
    {.method = "POST",
     .path = "/api/edit/size",
     .body = no_body,
     .access = Access::edit,
     .handler = edit_size},
    {.method = "POST",
     .path = "/api/edit/title",
     .body = no_body,
     .access = Access::edit,
     .handler = edit_title},
    {.method = "POST",
     .path = "/api/edit/visible",
     .body = no_body,
     .access = Access::edit,
     .handler = edit_visible},
    {.method = "POST",
     .path = "/api/edit/undo",
     .body = no_body,
     .access = Access::edit,
     .handler = edit_undo},
    {.method = "POST",
     .path = "/api/edit/redo",
     .body = no_body,
     .access = Access::edit,
     .handler = edit_redo},
    {.method = "POST",
     .path = "/api/edit/save",
     .body = no_body,
     .access = Access::edit,
     .handler = edit_save},
    {.method = "POST",
     .path = "/api/edit/reload",
     .body = no_body,
     .access = Access::edit,
     .handler = edit_reload},
    {.method = "GET",
     .path = "/api/edit/panel.cfg",
     .body = no_body,
     .access = Access::edit,
     .handler = get_edited_panel},
    {.method = "GET",
     .path = "/api/palette",
     .body = no_body,
     .access = Access::edit,
     .handler = get_palette},
};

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

// A whole decimal integer within [min, max]: "12", "-3"; the host's one
// integer reader, but that request parameters are decimal ("0x10" is not
// one, as the page never sends it).
int64_t parse_integer(const std::string& text, const std::string& what, int64_t min, int64_t max) {
    int64_t value = 0;
    if (text.find_first_of("xX") != std::string::npos ||
        !host::read_integer(text, min, max, value)) {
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
        int64_t word = 0;
        if (!host::read_integer(text, 0, 0xFFFFFFFF, word)) {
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

// A flight's speed=: how many times faster than flown it plays.
int flight_speed(const Request& req) {
    return static_cast<int>(
        parse_integer(param(req, "speed"), "speed", 1, LivePanel::flight_max_speed));
}

// The server's own flight (serve --flight), read afresh at each Play. The
// answer's status when it can't be: 404 when there is none or it is gone,
// 413 when it is larger than a flight may be, 500 when it can't be read.
int read_default_flight(const std::string& file, std::string& text, std::string& error) {
    if (file.empty()) {
        error = "no flight to play: upload a scenario (serve was started without --flight)";
        return 404;
    }
    switch (read_limited_file(file, LivePanel::flight_max_bytes, text)) {
    case FileRead::read:
        return 200;
    case FileRead::missing:
        error = "the flight " + file + " is not found";
        return 404;
    case FileRead::not_regular:
        error = "the flight " + file + " is no regular file";
        return 404;
    case FileRead::too_large:
        error = "the flight " + file + " is larger than " +
                std::to_string(LivePanel::flight_max_bytes) + " bytes";
        return 413;
    case FileRead::failed:
        break;
    }
    error = "cannot read the flight " + file;
    return 500;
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

// The index `text` gives of a window of the panel as `snapshot` lays it out.
size_t window_of(const Snapshot& snapshot, const std::string& text, const std::string& what) {
    const size_t count = snapshot.panel ? snapshot.panel->windows.size() : 0;
    if (count == 0) {
        throw BadRequest("no window is laid out yet");
    }
    return static_cast<size_t>(parse_integer(text, what, 0, static_cast<int64_t>(count) - 1));
}

// A window index of the panel as it is laid out now.
size_t window_index(const Request& request, const LivePanel& panel) {
    return window_of(panel.snapshot(), param(request, "window"), "window");
}

// The panel line an edit names.
int panel_line(const Request& request) {
    return static_cast<int>(parse_integer(param(request, "line"), "line", 1, 1 << 30));
}

// A position (from minus the most a window spans) or a size (from 0) in a
// window's coordinates, at most the most a window spans
// (Host::most_window_size, the most its picture is drawn at).
int coordinate(const Request& request, const std::string& name, bool size) {
    constexpr int64_t most = host::Host::most_window_size;
    return static_cast<int>(parse_integer(param(request, name), name, size ? 0 : -most, most));
}

// The page itself, and its own files by name.
void get_page(const Context&, const Request&, Response& res) {
    send_page_file(res, "index.html");
}
void get_page_file(const Context&, const Request& req, Response& res) {
    send_page_file(res, req.matches[1].str());
}

// A sound a module plays, by the path it passed (Sound\zel_omi_click.wav),
// found by the host's one rule; nothing outside the sound folder is served.
void get_sound(const Context& c, const Request& req, Response& res) {
    const std::string file = host::sound_file(c.options.sound_folder, param(req, "path"));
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
}

void get_panel(const Context& c, const Request&, Response& res) {
    send_json(res, panel_json(c.panel.snapshot(), c.options.panel, c.options.edit));
}

void get_state(const Context& c, const Request&, Response& res) {
    send_json(res, state_json(c.panel, c.panel.snapshot(), c.options.flight));
}

// Server-sent events: one at once, then one whenever something changed
// (at most one per change, coalesced when the page reads slowly), and a
// keep-alive event now and then so that a dead page is noticed. Each event
// carries the editor's state too, so that every tab shows the edits pending
// and what can be undone, whichever tab (or a hand edit followed) made them.
void get_events(const Context& c, const Request&, Response& res) {
    if (++c.streams > max_event_streams) {
        --c.streams;
        send_json(res, {{"error", "too many pages are open on this panel"}}, 503);
        return;
    }
    auto stream = std::make_shared<EventStream>();
    LivePanel& panel = c.panel;
    const PanelEditor& editor = c.editor;
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [&panel, &editor, stream, default_flight = c.options.flight](size_t,
                                                                     httplib::DataSink& sink) {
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
            // Every snapshot not sent yet (each frame's pictures), or the
            // latest again when only a message box or the flight changed.
            std::vector<Snapshot> snapshots;
            if (stream->started) {
                snapshots = panel.snapshots_since(stream->snapshot);
            }
            if (snapshots.empty()) {
                snapshots.push_back(panel.snapshot());
            }
            std::string text = stream->started ? "" : "retry: 500\n";
            for (const Snapshot& snapshot : snapshots) {
                json event = event_json(panel, snapshot, *stream, default_flight);
                event["edit"] = edit_state_json(editor);
                text += "data: " + json_text(event) + "\n\n";
                stream->snapshot = snapshot.sequence;
                stream->started = true;
            }
            return sink.write(text.data(), text.size());
        },
        [&streams = c.streams](bool) { --streams; });
}

// The session so far as a scenario file, read from the recording's file
// as the answer goes out.
void get_session(const Context& c, const Request&, Response& res) {
    const SessionContents session = c.panel.session();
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
}

// The flight: play a scenario live (the text the page sends, or the
// server's --flight), at a speed of 1 to 8 times as flown (changed while
// it plays), pause or resume it, stop it. No path a request names is
// opened.
void play_flight(const Context& c, const Request& req, Response& res) {
    if (req.has_param("file")) {
        throw BadRequest("a flight is not read from a path the page names: send the "
                         "scenario's text (or start serve with --flight)");
    }
    const int speed = req.has_param("speed") ? flight_speed(req) : 1;
    std::string name, text, error;
    if (req.has_header("Content-Type")) {
        name = req.has_param("name") ? param(req, "name") : "uploaded flight";
        if (name.empty() || name.size() > 200 ||
            std::ranges::any_of(name, [](unsigned char ch) { return ch < 0x20 || ch == 0x7F; })) {
            throw BadRequest("name must be 1 to 200 characters without control characters");
        }
        text = req.body;
    } else if (const int status = read_default_flight(c.options.flight, text, error);
               status != 200) {
        send_json(res, {{"error", error}}, status);
        return;
    } else {
        name = c.options.flight;
    }
    if (!c.panel.play_flight(std::move(name), std::move(text), speed, error)) {
        send_json(res, {{"error", error}}, 409);
        return;
    }
    send_json(res, {{"ok", true}});
}
void pause_flight(const Context& c, const Request& req, Response& res) {
    answer(res, c.panel.pause_flight(parse_integer(param(req, "on"), "on", 0, 1) == 1));
}
void set_flight_speed(const Context& c, const Request& req, Response& res) {
    HostAccess access = HostAccess::done;
    if (!c.panel.set_flight_speed(flight_speed(req), access) && access == HostAccess::done) {
        send_json(res, {{"error", "no flight is playing or paused"}}, 409);
        return;
    }
    answer(res, access);
}
void stop_flight(const Context& c, const Request&, Response& res) {
    answer(res, c.panel.stop_flight());
}

// The trace records after the since=-th.
void get_trace(const Context& c, const Request& req, Response& res) {
    const uint64_t since =
        req.has_param("since")
            ? static_cast<uint64_t>(parse_integer(param(req, "since"), "since", 0, 1LL << 53))
            : 0;
    const TraceSlice slice = c.panel.trace().since(since);
    // Records are JSON already: the reply is put together around them.
    std::string body = "{\"last\":" + std::to_string(slice.last) +
                       ",\"dropped\":" + std::to_string(slice.dropped) + ",\"records\":[";
    for (size_t i = 0; i < slice.records.size(); ++i) {
        body += (i == 0 ? "" : ",") + slice.records[i];
    }
    res.set_header("Cache-Control", "no-store");
    res.set_content(body + "]}", "application/json");
}

// The gauge's picture. Addressed with ?rev=N, the picture of the current
// revision N never changes, so the browser may keep it.
void get_gauge_picture(const Context& c, const Request& req, Response& res) {
    const Snapshot snapshot = c.panel.snapshot();
    const GaugeView& g = snapshot.gauges[gauge_index(req, snapshot)];
    const bool current =
        req.has_param("rev") &&
        parse_integer(param(req, "rev"), "rev", 0, 1LL << 53) == static_cast<int64_t>(g.revision);
    if (!g.png) {
        send_json(res, {{"error", "this gaugehost cannot draw gauges"}}, 503);
        return;
    }
    res.set_header("Cache-Control", current ? "max-age=31536000, immutable" : "no-store");
    res.set_content(*g.png, "image/png");
}

// A window's ground (background bitmap and placeholders) at its size, for
// the layout number given as ?layout=N.
void get_window_picture(const Context& c, const Request& req, Response& res) {
    const Snapshot snapshot = c.panel.snapshot();
    const WindowView& w =
        snapshot.panel->windows[window_of(snapshot, req.matches[1], "window index")];
    if (!w.png) {
        send_json(res, {{"error", "this gaugehost cannot draw windows"}}, 503);
        return;
    }
    res.set_header("Cache-Control", "no-cache");
    res.set_content(*w.png, "image/png");
}

// The cursor and help text at a root-bitmap pixel.
void get_hover(const Context& c, const Request& req, Response& res) {
    const Snapshot snapshot = c.panel.snapshot();
    const size_t index = gauge_index(req, snapshot);
    const gauge::PixelPoint p = root_point(req, snapshot.gauges[index]);
    host::MouseHit hit;
    const HostAccess access =
        c.panel.with_host([&](host::Host& h) { hit = h.hit(index, p.x, p.y); });
    if (access != HostAccess::done) {
        send_json(res, {{"error", "the panel is busy"}}, 409);
        return;
    }
    send_json(res, hover_json(hit));
}

// Press and hold at a root-bitmap pixel, and let go.
void press(const Context& c, const Request& req, Response& res) {
    const Snapshot snapshot = c.panel.snapshot();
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
                             (b == host::MouseButton::right ? " right" : "");
    answer(res, c.panel.press(index, p, b, line));
}
void release(const Context& c, const Request&, Response& res) {
    answer(res, c.panel.release());
}

// A token's value: a number, or 0x-hex.
void set_token(const Context& c, const Request& req, Response& res) {
    const auto token = static_cast<uint32_t>(parse_integer(req.matches[1], "token", 1, 0xFFFF));
    const double value = parse_token_value(param(req, "value"), token);
    const std::string line =
        "set " + std::to_string(token) + " " + host::to_json_value(host::TraceValue{value});
    run_command(c.panel, res, line, [&](host::Host& h) {
        h.tokens().set(token, value);
        return true;
    });
}

// Fails a failure key the host knows (on=1), or mends it.
void set_failure(const Context& c, const Request& req, Response& res) {
    const auto key = static_cast<uint32_t>(parse_integer(req.matches[1], "failure key", 1, 99));
    if (std::ranges::none_of(host::failure_keys,
                             [key](const host::FailureKey& f) { return f.key == key; })) {
        throw BadRequest("failure key " + std::to_string(key) + " is not one the host knows");
    }
    const bool on = parse_integer(param(req, "on"), "on", 0, 1) == 1;
    run_command(c.panel, res, "fail " + std::to_string(key) + (on ? " on" : " off"),
                [&](host::Host& h) {
                    h.set_failure(key, on);
                    return true;
                });
}

// Selects a radio digit (0: none), and steps the selected one.
void select_digit(const Context& c, const Request& req, Response& res) {
    const auto id = static_cast<int32_t>(parse_integer(param(req, "id"), "id", 0, 99));
    if (id != 0 &&
        std::ranges::none_of(host::digit_selections(),
                             [id](const host::DigitSelection& s) { return s.id == id; })) {
        throw BadRequest("selection " + std::to_string(id) + " names no radio digit");
    }
    run_command(c.panel, res, "select " + std::to_string(id), [&](host::Host& h) {
        h.select(id);
        return true;
    });
}
void step_digit(const Context& c, const Request& req, Response& res) {
    const std::string step = param(req, "step");
    if (step != "up" && step != "down") {
        throw BadRequest("step must be up or down (got \"" + step + "\")");
    }
    run_command(c.panel, res, step == "up" ? "digit +" : "digit -",
                [&](host::Host& h) { return h.step_selected_digit(step == "up" ? 1 : -1); });
}

// OK on the open message box.
void dismiss_box(const Context& c, const Request& req, Response& res) {
    const auto id = static_cast<uint64_t>(parse_integer(param(req, "id"), "id", 1, 1LL << 53));
    if (!c.panel.dismiss_message_box(id)) {
        send_json(res, {{"error", "no message box " + std::to_string(id) + " is open"}}, 409);
        return;
    }
    send_json(res, {{"ok", true}});
}

// The editor's state, and whether the panel is editable.
void get_edit(const Context& c, const Request&, Response& res) {
    json state = edit_state_json(c.editor);
    state["editable"] = c.options.edit;
    send_json(res, state);
}

// A gauge's place as an edit names it: line, x and y, and a width and height
// (0 for the gauge's own; without a size, the line's own, or none, stays).
struct GaugePlace {
    int line = 0, x = 0, y = 0;
    int width = host::PanelDocument::keep_size, height = host::PanelDocument::keep_size;
};

// A place that fits in the most a window spans.
GaugePlace checked_place(GaugePlace p) {
    constexpr int most = host::Host::most_window_size;
    if (p.x + std::max(p.width, 0) > most || p.y + std::max(p.height, 0) > most) {
        throw BadRequest("the gauge would reach past " + std::to_string(most) + " x " +
                         std::to_string(most) + ", the most a window spans");
    }
    return p;
}

void edit_place(const Context& c, const Request& req, Response& res) {
    constexpr int keep = host::PanelDocument::keep_size;
    const GaugePlace p =
        checked_place({.line = panel_line(req),
                       .x = coordinate(req, "x", false),
                       .y = coordinate(req, "y", false),
                       .width = req.has_param("width") ? coordinate(req, "width", true) : keep,
                       .height = req.has_param("height")  ? coordinate(req, "height", true)
                                 : req.has_param("width") ? 0
                                                          : keep});
    answer_edit(res, c.editor, c.editor.edit(c.panel, [&](host::PanelDocument& d, std::string& e) {
        return d.place_gauge(p.line, p.x, p.y, p.width, p.height, e);
    }));
}
void edit_remove(const Context& c, const Request& req, Response& res) {
    const int line = panel_line(req);
    answer_edit(res, c.editor, c.editor.edit(c.panel, [&](host::PanelDocument& d, std::string& e) {
        return d.remove_gauge(line, e);
    }));
}

// The palette's gauge of `module` named `name` (as the palette lists them).
const PaletteGauge& palette_gauge(const std::vector<PaletteGauge>& palette,
                                  const std::string& module, const std::string& name) {
    const auto found = std::ranges::find_if(palette, [&](const PaletteGauge& g) {
        return g.module == module && host::display_text(g.gauge) == name;
    });
    if (found == palette.end()) {
        throw BadRequest("no module " + module + " with a gauge \"" + name +
                         "\" in the module directories");
    }
    return *found;
}

// Adds the palette's gauge `g` to the document, refused when the text places
// it already: a module serves one instance of each gauge.
bool add_palette_gauge(const PanelEditor& editor, host::PanelDocument& d, const PaletteGauge& g,
                       size_t window, int x, int y, int& line, std::string& error) {
    if (const auto placed = editor.placed(d.text(), g.module, g.gauge)) {
        error = g.module + "!" + host::display_text(g.gauge) + " is on the panel already (" +
                placed->where() + "): a module serves one instance of each gauge";
        return false;
    }
    return d.add_gauge(window, g.module, g.gauge, x, y, line, error);
}

// A gauge of the palette, by the names it listed.
void edit_add(const Context& c, const Request& req, Response& res) {
    const size_t window = window_index(req, c.panel);
    const std::string module = param(req, "module"), name = param(req, "gauge");
    const int x = coordinate(req, "x", false), y = coordinate(req, "y", false);
    std::vector<std::string> problems;
    const std::vector<PaletteGauge> palette = read_palette(c.module_dirs, problems);
    const PaletteGauge& found = palette_gauge(palette, module, name);
    int line = 0;
    PanelEditor::Answer edited =
        c.editor.edit(c.panel, [&](host::PanelDocument& d, std::string& e) {
            return add_palette_gauge(c.editor, d, found, window, x, y, line, e);
        });
    edited.line = line;
    answer_edit(res, c.editor, edited);
}

// A gauge's line moved to another window, at x, y there; answers the line it
// is on now.
void edit_move(const Context& c, const Request& req, Response& res) {
    const int line = panel_line(req);
    const size_t window = window_index(req, c.panel);
    const int x = coordinate(req, "x", false), y = coordinate(req, "y", false);
    int moved_to = 0;
    PanelEditor::Answer edited =
        c.editor.edit(c.panel, [&](host::PanelDocument& d, std::string& e) {
            return d.move_gauge(line, window, x, y, moved_to, e);
        });
    edited.line = moved_to;
    answer_edit(res, c.editor, edited);
}

// A window's size_mm: a width, and a height (0: none, the height from the
// width; not given: the line's own as written).
void edit_size(const Context& c, const Request& req, Response& res) {
    const size_t window = window_index(req, c.panel);
    const int width = coordinate(req, "width", true);
    const int height =
        req.has_param("height") ? coordinate(req, "height", true) : host::PanelDocument::keep_size;
    answer_edit(res, c.editor, c.editor.edit(c.panel, [&](host::PanelDocument& d, std::string& e) {
        return d.set_size_mm(window, width, height, e);
    }));
}

// Whether `v` is a whole number within [min, max]. A number the parser read
// as unsigned is compared as one: 2^64 - 1 is not -1.
bool whole_within(const json& v, int64_t min, int64_t max) {
    if (v.is_number_unsigned()) {
        const uint64_t u = v.get<uint64_t>();
        return max >= 0 && u <= static_cast<uint64_t>(max) &&
               (min <= 0 || u >= static_cast<uint64_t>(min));
    }
    return v.is_number_integer() && v.get<int64_t>() >= min && v.get<int64_t>() <= max;
}

// A whole number field of a batch's record, within [min, max].
int batch_integer(const json& record, const char* name, int64_t min, int64_t max) {
    const auto field = record.find(name);
    if (field == record.end() || !whole_within(*field, min, max)) {
        throw BadRequest(std::string("each edit's ") + name + " must be a whole number from " +
                         std::to_string(min) + " to " + std::to_string(max));
    }
    return field->get<int>();
}

// A list field of a batch (none: empty).
const json& batch_list(const json& batch, const char* name) {
    static const json none = json::array();
    const auto field = batch.find(name);
    if (field == batch.end()) {
        return none;
    }
    if (!field->is_array() || !std::ranges::all_of(*field, [&](const json& r) {
            return std::string_view(name) == "remove" ? r.is_number_integer() : r.is_object();
        })) {
        throw BadRequest(std::string(name) + " must be a list of " +
                         (std::string_view(name) == "remove" ? "lines" : "records"));
    }
    return *field;
}

// Several gauges edited as one undo step, every line named as the text is
// before the batch, all or nothing: {"place": [{line, x, y, width?, height?}],
// "remove": [line, ...], "add": [{window, module, gauge, x, y, width?,
// height?}]}, made in that order; answers the added gauges' lines. Batches
// of one `group` in a row (an arrow key held down) are one undo step.
void edit_batch(const Context& c, const Request& req, Response& res) {
    const json batch = json::parse(req.body, nullptr, false);
    if (!batch.is_object()) {
        throw BadRequest("a batch is a JSON object");
    }
    constexpr int64_t most = host::Host::most_window_size;
    constexpr int keep = host::PanelDocument::keep_size;
    // A size a record gives, or `otherwise`.
    const auto size = [&](const json& r, const char* name, int otherwise) {
        return r.contains(name) ? batch_integer(r, name, 0, most) : otherwise;
    };
    std::vector<GaugePlace> places;
    for (const json& r : batch_list(batch, "place")) {
        const int width = size(r, "width", keep);
        places.push_back(checked_place({.line = batch_integer(r, "line", 1, 1 << 30),
                                        .x = batch_integer(r, "x", -most, most),
                                        .y = batch_integer(r, "y", -most, most),
                                        .width = width,
                                        .height = size(r, "height", width == keep ? keep : 0)}));
    }
    std::vector<int> removes;
    for (const json& line : batch_list(batch, "remove")) {
        if (!whole_within(line, 1, 1 << 30)) {
            throw BadRequest("each line to remove must be a whole number from 1");
        }
        removes.push_back(line.get<int>());
    }
    struct Add {
        size_t window;
        const PaletteGauge* gauge;
        GaugePlace at;
    };
    std::vector<std::string> problems;
    const json& adds_asked = batch_list(batch, "add");
    const std::vector<PaletteGauge> palette =
        adds_asked.empty() ? std::vector<PaletteGauge>() : read_palette(c.module_dirs, problems);
    const Snapshot snapshot = c.panel.snapshot();
    std::vector<Add> adds;
    for (const json& r : adds_asked) {
        if (!r.contains("module") || !r["module"].is_string() || !r.contains("gauge") ||
            !r["gauge"].is_string()) {
            throw BadRequest("each gauge to add names its module and gauge");
        }
        const int width = size(r, "width", keep);
        // A list or record is named by its type: written out, one nested deep
        // enough would overflow the stack.
        const auto window = r.find("window");
        const std::string asked = window == r.end()         ? ""
                                  : window->is_structured() ? window->type_name()
                                                            : window->dump();
        adds.push_back(
            {.window = window_of(snapshot, asked, "each gauge's window"),
             .gauge = &palette_gauge(palette, r["module"].get<std::string>(),
                                     r["gauge"].get<std::string>()),
             .at = checked_place({.line = 0,
                                  .x = batch_integer(r, "x", -most, most),
                                  .y = batch_integer(r, "y", -most, most),
                                  .width = width,
                                  .height = size(r, "height", width == keep ? keep : 0)})});
    }
    if (places.empty() && removes.empty() && adds.empty()) {
        throw BadRequest("a batch names no edit");
    }
    std::vector<int> lines;
    const PanelEditor::Answer edited = c.editor.edit(
        c.panel,
        [&](host::PanelDocument& d, std::string& e) {
            for (const GaugePlace& p : places) {
                if (!d.place_gauge(p.line, p.x, p.y, p.width, p.height, e)) {
                    return false;
                }
            }
            if (!d.remove_gauges(removes, e)) {
                return false;
            }
            for (const Add& a : adds) {
                int line = 0;
                if (!add_palette_gauge(c.editor, d, *a.gauge, a.window, a.at.x, a.at.y, line, e) ||
                    (a.at.width != keep &&
                     !d.place_gauge(line, a.at.x, a.at.y, a.at.width, a.at.height, e))) {
                    return false;
                }
                // A line added above those added before moves them down.
                for (int& earlier : lines) {
                    earlier += earlier >= line ? 1 : 0;
                }
                lines.push_back(line);
            }
            return true;
        },
        req.has_param("group") ? param(req, "group") : std::string());
    if (edited.access != HostAccess::done || edited.status != 200) {
        answer_edit(res, c.editor, edited);
        return;
    }
    send_json(res, {{"ok", true}, {"lines", lines}, {"edit", edit_state_json(c.editor)}});
}

// A window's title, and whether it is shown.
void edit_title(const Context& c, const Request& req, Response& res) {
    const size_t window = window_index(req, c.panel);
    const std::string title = param(req, "title");
    answer_edit(res, c.editor, c.editor.edit(c.panel, [&](host::PanelDocument& d, std::string& e) {
        return d.set_title(window, title, e);
    }));
}
void edit_visible(const Context& c, const Request& req, Response& res) {
    const size_t window = window_index(req, c.panel);
    const bool on = parse_integer(param(req, "on"), "on", 0, 1) == 1;
    answer_edit(res, c.editor, c.editor.edit(c.panel, [&](host::PanelDocument& d, std::string& e) {
        return d.set_visible(window, on, e);
    }));
}

// Undo, redo, save over the file, and take the file as it is on disk.
void edit_undo(const Context& c, const Request&, Response& res) {
    answer_edit(res, c.editor, c.editor.undo(c.panel));
}
void edit_redo(const Context& c, const Request&, Response& res) {
    answer_edit(res, c.editor, c.editor.redo(c.panel));
}
void edit_save(const Context& c, const Request&, Response& res) {
    answer_edit(res, c.editor, c.editor.save());
}
void edit_reload(const Context& c, const Request&, Response& res) {
    answer_edit(res, c.editor, c.editor.reload(c.panel));
}

// The text Save would write, as a download; its bytes as they are.
void get_edited_panel(const Context& c, const Request&, Response& res) {
    const std::string name = std::filesystem::path(c.options.panel).filename();
    res.set_header("Cache-Control", "no-store");
    res.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
    res.set_content(c.editor.text(), "application/octet-stream");
}

// Every gauge of every module in the module directories, each with its
// root bitmap (a .bmp data: address); no module code runs for it.
void get_palette(const Context& c, const Request&, Response& res) {
    std::vector<std::string> problems;
    const std::vector<PaletteGauge> gauges = read_palette(c.module_dirs, problems);
    const std::string text = c.editor.text();
    send_json(res, palette_json(gauges, problems, [&](const PaletteGauge& g) {
                  return c.editor.placed(text, g.module, g.gauge);
              }));
}

} // namespace

std::span<const Route> routes() {
    return route_table;
}

bool route_matches(const Route& route, const std::string& path) {
    static const std::vector<std::regex> patterns = [] {
        std::vector<std::regex> list;
        for (const Route& r : route_table) {
            list.emplace_back(r.path);
        }
        return list;
    }();
    return std::regex_match(path, patterns[static_cast<size_t>(&route - route_table)]);
}

void add_routes(httplib::Server& server, LivePanel& panel, PanelEditor& editor,
                const ServeOptions& options, std::atomic<int>& streams) {
    std::vector<std::string> dirs{std::filesystem::path(options.panel).parent_path().string()};
    dirs.insert(dirs.end(), options.module_search.begin(), options.module_search.end());
    const auto context =
        std::make_shared<const RouteContext>(RouteContext{.panel = panel,
                                                          .editor = editor,
                                                          .options = options,
                                                          .streams = streams,
                                                          .module_dirs = std::move(dirs)});
    for (const Route& route : route_table) {
        httplib::Server::Handler handler = [context, &route](const Request& req, Response& res) {
            if (route.access == Access::edit && !context->options.edit) {
                send_json(res,
                          {{"error", "this panel is not editable: start gaugehost serve with "
                                     "--edit to lay it out in the page and save it"}},
                          403);
                return;
            }
            route.handler(*context, req, res);
        };
        if (std::string_view(route.method) == "GET") {
            server.Get(route.path, std::move(handler));
        } else {
            server.Post(route.path, std::move(handler));
        }
    }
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
        if (!res.body.empty()) {
            return;
        }
        if (request_head_fault() == HeadFault::too_large) {
            send_json(
                res,
                {{"error", "a request's line and headers may have at most " +
                               std::to_string(ConnectionLimits{}.most_head_bytes) + " bytes"}},
                431);
        } else if (request_head_fault() == HeadFault::malformed) {
            send_json(res, {{"error", "each header line must be a name, a colon and a value"}},
                      400);
        } else {
            send_json(res, {{"error", res.status == 404 ? "no such address" : "request refused"}},
                      res.status);
        }
    });
}

} // namespace web

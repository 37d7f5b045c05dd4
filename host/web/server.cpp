#include "server.h"

#include "page_files.h"

#include "host/core/help_texts.h"
#include "host/core/panel.h"
#include "host/core/tokens.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <csignal>
#include <iostream>
#include <stdexcept>

namespace web {

namespace {

using httplib::Request;
using httplib::Response;
using nlohmann::json;

constexpr const char* loopback = "127.0.0.1";
constexpr size_t worker_threads = 16; // a browser keeps six connections open

// Slider ranges of the tokens the gauges read, by what the gauges expect.
struct TokenRange {
    uint32_t token;
    double min, max, step;
};
constexpr TokenRange token_ranges[] = {
    {.token = host::token_adf_extended, .min = 0, .max = 1, .step = 1},
    {.token = host::token_on_ground, .min = 0, .max = 1, .step = 1},
    {.token = host::token_airspeed_kt, .min = 0, .max = 350, .step = 1},
    {.token = host::token_fuel_flow_pph, .min = 0, .max = 2600, .step = 10},
    {.token = host::token_brake, .min = 0, .max = 16384, .step = 128},
    {.token = host::token_parking_brake, .min = 0, .max = 32768, .step = 256},
    {.token = host::token_flaps, .min = 0, .max = 16384, .step = 128},
    {.token = host::token_gear, .min = 0, .max = 16384, .step = 128},
    {.token = host::token_oat_c, .min = -60, .max = 50, .step = 1},
    {.token = host::token_marker, .min = 0, .max = 3, .step = 1},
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

// Answers with a JSON body that the browser must not keep.
void send_json(Response& response, const json& body, int status = 200) {
    response.status = status;
    response.set_header("Cache-Control", "no-store");
    response.set_content(body.dump(), "application/json");
}

// Runs a command on the host and answers {"ok": true}, or why it could not.
void run_command(LivePanel& panel, Response& response,
                 const std::function<void(host::Host&)>& command) {
    switch (panel.with_host(command)) {
    case HostAccess::done:
        send_json(response, {{"ok", true}});
        break;
    case HostAccess::box_open:
        send_json(response, {{"error", "a message box is open: press its OK first"}}, 409);
        break;
    case HostAccess::stopped:
        send_json(response, {{"error", "the panel has stopped"}}, 503);
        break;
    }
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

// The panel's windows (title, visible, size) and the gauges drawn as
// placeholders (label, window, position, size, why).
void add_windows_json(json& layout, const Snapshot& snapshot) {
    json windows = json::array(), missing = json::array();
    if (snapshot.panel) {
        for (const WindowView& w : snapshot.panel->windows) {
            windows.push_back({{"title", w.title},
                               {"visible", w.visible},
                               {"width", w.width},
                               {"height", w.height}});
        }
        for (const host::Placeholder& p : snapshot.panel->placeholders) {
            missing.push_back({{"label", p.label},
                               {"why", p.why},
                               {"window", p.window},
                               {"x", p.x},
                               {"y", p.y},
                               {"width", p.width},
                               {"height", p.height}});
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
                          {"name", g.name},
                          {"x", g.x},
                          {"y", g.y},
                          {"width", g.width},
                          {"height", g.height},
                          {"root_width", g.root_width},
                          {"root_height", g.root_height},
                          {"window", g.window}});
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
// hex, "range" with a slider, "counter" read-only, or a plain "number").
json token_json(const TokenView& t) {
    const char* name = host::token_name(t.token);
    json entry = {{"token", t.token},
                  {"name", name != nullptr ? name : "token " + std::to_string(t.token)},
                  {"value", t.value},
                  {"kind", host::is_integer_token(t.token) ? "bcd"
                           : t.token == host::token_tick   ? "counter"
                                                           : "number"}};
    for (const TokenRange& r : token_ranges) {
        if (r.token == t.token) {
            entry["kind"] = "range";
            entry["min"] = r.min;
            entry["max"] = r.max;
            entry["step"] = r.step;
        }
    }
    return entry;
}

// What the page polls: frame, revisions, selection, failures, tokens, the
// trace's length and the open message box.
json state_json(const LivePanel& panel) {
    const Snapshot snapshot = panel.snapshot();
    json revisions = json::array(), tokens = json::array();
    for (const GaugeView& g : snapshot.gauges) {
        revisions.push_back(g.revision);
    }
    for (const TokenView& t : snapshot.tokens) {
        tokens.push_back(token_json(t));
    }
    json box = nullptr;
    if (const std::optional<MessageBox> b = panel.message_box()) {
        box = {{"id", b->id}, {"caption", b->caption}, {"text", b->text}};
    }
    return {{"frame", snapshot.frame},        {"layout", snapshot.layout},
            {"revisions", revisions},         {"selection", snapshot.selection},
            {"failed", snapshot.failed_keys}, {"tokens", tokens},
            {"trace", panel.trace().last()},  {"messagebox", box}};
}

// Every route of the page and its JSON interface. Reading routes use the
// snapshot (they answer while a message box holds the panel thread); commands
// go through LivePanel::with_host.
void add_routes(httplib::Server& server, LivePanel& panel, const std::string& panel_path,
                const std::string& registry_file) {
    server.Get("/", [](const Request&, Response& res) { send_page_file(res, "index.html"); });
    server.Get(R"(/([a-z_]+\.(?:html|js|css)))", [](const Request& req, Response& res) {
        send_page_file(res, req.matches[1].str());
    });

    server.Get("/api/panel", [&panel, panel_path, registry_file](const Request&, Response& res) {
        json layout = layout_json(panel.snapshot(), panel_path);
        add_windows_json(layout, panel.snapshot());
        layout["registry"] = registry_file.empty() ? json(nullptr) : json(registry_file);
        send_json(res, layout);
    });
    server.Get("/api/state",
               [&panel](const Request&, Response& res) { send_json(res, state_json(panel)); });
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
        run_command(panel, res, [&](host::Host& h) {
            h.click(index, p.x, p.y, b, host::Host::hold_until_release);
        });
    });
    server.Post("/api/release", [&panel](const Request&, Response& res) {
        run_command(panel, res, [](host::Host& h) { h.release(); });
    });

    server.Post(R"(/api/tokens/([^/]+))", [&panel](const Request& req, Response& res) {
        const auto token = static_cast<uint32_t>(parse_integer(req.matches[1], "token", 1, 0xFFFF));
        const double value = parse_token_value(param(req, "value"), token);
        run_command(panel, res, [&](host::Host& h) { h.tokens().set(token, value); });
    });
    server.Post(R"(/api/failures/([^/]+))", [&panel](const Request& req, Response& res) {
        const auto key = static_cast<uint32_t>(parse_integer(req.matches[1], "failure key", 1, 99));
        if (std::ranges::none_of(host::failure_keys,
                                 [key](const host::FailureKey& f) { return f.key == key; })) {
            throw BadRequest("failure key " + std::to_string(key) + " is not one the host knows");
        }
        const bool on = parse_integer(param(req, "on"), "on", 0, 1) == 1;
        run_command(panel, res, [&](host::Host& h) { h.set_failure(key, on); });
    });
    server.Post("/api/selection", [&panel](const Request& req, Response& res) {
        const auto id = static_cast<int32_t>(parse_integer(param(req, "id"), "id", 0, 99));
        if (id != 0 &&
            std::ranges::none_of(host::digit_selections(),
                                 [id](const host::DigitSelection& s) { return s.id == id; })) {
            throw BadRequest("selection " + std::to_string(id) + " names no radio digit");
        }
        run_command(panel, res, [&](host::Host& h) { h.select(id); });
    });
    server.Post("/api/digit", [&panel](const Request& req, Response& res) {
        const std::string step = param(req, "step");
        if (step != "up" && step != "down") {
            throw BadRequest("step must be up or down (got \"" + step + "\")");
        }
        run_command(panel, res,
                    [&](host::Host& h) { h.step_selected_digit(step == "up" ? 1 : -1); });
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

// Errors and warnings of the panel, on standard error.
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

void diagnostic(const std::string& message) {
    std::cerr << "gaugehost: " << message << "\n";
}

// The panel's gauges with their module files and its windows' backgrounds;
// false (with a message on standard error) when the panel cannot be read.
// What it could not find is reported here; placing decides the rest.
bool resolve_panel(const ServeOptions& options, ResolvedPanel& panel) {
    std::string error;
    std::vector<std::string> warnings;
    if (!host::resolve_panel(options.panel, options.module_search, panel, warnings, error)) {
        diagnostic(error);
        return false;
    }
    for (const std::string& warning : warnings) {
        diagnostic(warning);
    }
    return true;
}

} // namespace

int serve(const ServeOptions& options) {
    ResolvedPanel resolved;
    if (!resolve_panel(options, resolved)) {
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
                    diagnostic);
    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(worker_threads); };
    server.set_keep_alive_timeout(2);
    add_routes(server, panel, options.panel, options.registry_file);
    const int port = options.port == 0 ? server.bind_to_any_port(loopback)
                     : server.bind_to_port(loopback, options.port) ? options.port
                                                                   : -1;
    if (port <= 0) {
        diagnostic("cannot listen on " + std::string(loopback) + ":" +
                   std::to_string(options.port) + " (is the port in use?)");
        return 1;
    }
    server.set_pre_routing_handler(
        [port](const Request& req, Response& res) { return own_page_only(req, res, port); });
    std::thread http([&server] { server.listen_after_bind(); });
    std::cout << "gaugehost: the live panel is at http://" << loopback << ":" << port
              << "/ (Ctrl-C stops it)" << std::endl;
    // Gauges are placed after the server listens, so that a message box at
    // start-up reaches the page.
    panel.start();
    while (!panel.failed()) {
        timespec wait{.tv_sec = 0, .tv_nsec = 200'000'000};
        if (sigtimedwait(&stop_signals, nullptr, &wait) > 0) {
            break;
        }
    }
    panel.stop();
    server.stop();
    http.join();
    return panel.failed() ? 1 : 0;
}

} // namespace web

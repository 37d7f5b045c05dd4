// The live panel's HTTP interface handed arbitrary requests as bytes, with no
// socket: request line, address and query, headers and any body go through
// the HTTP library's parser, the panel's request checks (own page only, the
// body policy; served without a token) and its routes, against a live demo panel whose thread runs
// frames all the while. No request may crash, hang or draw a sanitizer report, and none may fail
// inside a handler: a 500 answer is a finding.
#include "fuzz/support.h"
#include "host/core/native_platform.h"
#include "host/web/guards.h"
#include "host/web/routes.h"

#include <dlfcn.h>

#include <chrono>
#include <string>
#include <string_view>

// A flight runs on a host of its own with private copies of the modules, and
// the palette reads modules from copies too: each copy is a library of its
// own that libFuzzer counts coverage in, and keeps counting in after it is
// unloaded. So this target unloads no library: the host's unload (and any
// other caller's) is this no-op, which the program's own definition
// preempts in every library it loads.
extern "C" int dlclose(void*) {
    return 0;
}

namespace {

constexpr int port = 8098; // the port the guard checks the Host header against

// The request's bytes to read, and the answer written back.
class RequestStream : public httplib::Stream {
  public:
    explicit RequestStream(std::string_view request) : request_(request) {}

    bool is_readable() const override { return true; }
    bool is_writable() const override { return true; }
    ssize_t read(char* ptr, size_t size) override {
        const size_t n = std::min(size, request_.size());
        std::copy_n(request_.data(), n, ptr);
        request_.remove_prefix(n);
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char* ptr, size_t size) override {
        answer_.append(ptr, size);
        return static_cast<ssize_t>(size);
    }
    void get_remote_ip_and_port(std::string& ip, int& remote_port) const override {
        ip = "127.0.0.1";
        remote_port = 40000;
    }
    void get_local_ip_and_port(std::string& ip, int& local_port) const override {
        ip = "127.0.0.1";
        local_port = port;
    }
    socket_t socket() const override { return 0; }

    const std::string& answer() const { return answer_; }

  private:
    std::string_view request_;
    std::string answer_;
};

// A server that is handed requests instead of accepting connections.
class RequestServer : public httplib::Server {
  public:
    using httplib::Server::process_request;
};

// The demo panel served as `gaugehost serve` serves it, without pictures.
struct LiveServer {
    web::ServeOptions options{.panel = FUZZ_PANEL,
                              .module_search = {MODULE_DIR},
                              .port = port,
                              .picture = nullptr,
                              .window_picture = nullptr,
                              .strict = false,
                              .flight = FUZZ_FLIGHT,
                              .registry_deny = "",
                              .sound_folder = FUZZ_SOUND_DIR,
                              .token = false};
    std::unique_ptr<web::LivePanel> panel;
    std::unique_ptr<web::PanelEditor> editor;
    RequestServer server;
    std::atomic<int> streams = 0;

    LiveServer() {
        web::ResolvedPanel resolved;
        std::vector<std::string> warnings;
        std::string error;
        FUZZ_CHECK(
            host::resolve_panel(options.panel, options.module_search, resolved, warnings, error));
        const size_t gauges = resolved.placements.size();
        panel = std::make_unique<web::LivePanel>(std::move(resolved), true, nullptr, nullptr,
                                                 [](const std::string&) {});
        std::string text;
        FUZZ_CHECK(host::read_file_bytes(options.panel, text));
        editor = std::make_unique<web::PanelEditor>(options.panel, options.module_search,
                                                    std::move(text), [](const std::string&) {});
        web::add_routes(server, *panel, *editor, options, streams);
        web::guard_requests(server, port, ""); // no token: every route is reached
        panel->start();
        // Requests are for a panel whose gauges are placed.
        for (uint64_t seen = 0; panel->snapshot().gauges.size() < gauges;) {
            FUZZ_CHECK(!panel->failed());
            seen = panel->wait_for_change(seen, std::chrono::milliseconds(100));
        }
    }
};

// The server the inputs go to, made by the first.
LiveServer* running = nullptr;

} // namespace

// A small quarantine of freed blocks: the panel runs for the whole campaign,
// and the memory the sanitizer holds back would count as the target's own.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=16";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Made once; its panel thread is stopped (the gauges killed) at exit,
    // before the statics it uses go.
    static LiveServer* const live = [] {
        running = new LiveServer;
        std::atexit([] { running->panel->stop(); });
        return running;
    }();
    RequestStream stream({reinterpret_cast<const char*>(data), size});
    bool closed = false;
    live->server.process_request(stream, true, closed, nullptr);
    const std::string& answer = stream.answer();
    FUZZ_CHECK(answer.empty() || answer.starts_with("HTTP/1.1 "));
    FUZZ_CHECK(!answer.starts_with("HTTP/1.1 500"));
    return 0;
}

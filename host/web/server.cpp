#include "server.h"

#include "connections.h"
#include "file_watch.h"
#include "guards.h"
#include "panel_editor.h"
#include "routes.h"

#include "host/core/ansi_text.h"
#include "host/core/placement.h"
#include "host/core/scenario.h"
#include "platform/host_hooks.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

namespace web {

namespace {

constexpr int listen_backlog = 128;
// A single read waits this long at most; a whole request has its deadline
// (ConnectionLimits).
constexpr auto read_timeout = std::chrono::seconds(2);

// Errors and notices of the panel, on standard error. A flight's lines come
// from the page, so what they carry is shown, never obeyed (no terminal
// escape code gets through), and a flight failing on every line is not let
// flood it: after a burst of `burst` lines (a panel's warnings at start fit
// in it), lines_per_second a second; the count of those left out is said
// with the next line that goes out, or at the end.
class Diagnostics {
  public:
    static constexpr double burst = 100, lines_per_second = 20;

    void say(const std::string& message) {
        std::lock_guard lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        const std::chrono::duration<double> since = now - last_;
        last_ = now;
        allowed_ = std::min(burst, allowed_ + since.count() * lines_per_second);
        if (allowed_ < 1) {
            ++left_out_;
            return;
        }
        allowed_ -= 1;
        tell_left_out();
        std::cerr << "gaugehost: " << host::terminal_text(message) << "\n";
    }

    // Says how many lines were left out, if any.
    void flush() {
        std::lock_guard lock(mutex_);
        tell_left_out();
    }

  private:
    void tell_left_out() {
        if (left_out_ > 0) {
            std::cerr << "gaugehost: (" << left_out_ << (left_out_ == 1 ? " message" : " messages")
                      << " left out)\n";
            left_out_ = 0;
        }
    }

    std::mutex mutex_; // guards what follows, and standard error's lines
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
    double allowed_ = burst; // lines that may go out now
    size_t left_out_ = 0;
};

Diagnostics diagnostics;

void diagnostic(const std::string& message) {
    diagnostics.say(message);
}

// Why 127.0.0.1:`port` cannot be listened on, found by trying it once more.
std::string why_not_listening(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, loopback, &addr.sin_addr);
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const int error =
        fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ? errno : 0;
    if (fd >= 0) {
        close(fd);
    }
    if (error == EACCES || error == EPERM) {
        return "permission denied: this user may not listen on port " + std::to_string(port) +
               " (a port below 1024 needs root); choose another with --port";
    }
    if (error == EADDRINUSE) {
        return "the port is in use (another server? choose another with --port)";
    }
    return error != 0 ? std::strerror(error) : "is the port in use?";
}

// A warning of the panel, on standard error as gaugehost run writes it.
void warning(const std::string& message) {
    diagnostic("warning: " + message);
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
    for (const std::string& message : warnings) {
        warning(message);
    }
    return true;
}

// The head of a recorded session: what it is, the registry refusal the
// server was started with and the panel.
SessionHeader session_header(const ServeOptions& options) {
    const std::filesystem::path panel_file = std::filesystem::absolute(options.panel);
    return [panel_file, deny = options.registry_deny] {
        std::vector<std::string> lines = {
            "# A live session on " + panel_file.filename().string() +
                ", recorded by gaugehost serve; `gaugehost run` replays it",
            "# with the same trace (its registry starts empty, as serve's did unless\n"
            "# its hive file held values then).",
        };
        if (!deny.empty()) {
            lines.push_back("registry deny " + deny);
        }
        lines.push_back("panel " + host::scenario_word(panel_file.lexically_normal().string()));
        return lines;
    };
}

// Reload in place: the module files beside the panel and in the module
// directories (those that exist) are watched, each change handed to the
// panel; the panel file too, whose changes the panel follows (PanelEditor::
// follow_disk): under its name, and where its links lead (resolved as Save
// resolves them), since an editor changes the file a link leads to. A
// directory that can't be watched is said and left out.
std::unique_ptr<FileWatch> watch_files(const ServeOptions& options, LivePanel& panel,
                                       PanelEditor& editor) {
    std::vector<std::filesystem::path> panel_files{
        std::filesystem::path(options.panel).lexically_normal()};
    if (std::string target, error; !platform::resolve_file(options.panel, target, error)) {
        warning(error + ": the panel follows changes to its link only");
    } else if (std::filesystem::path(target).lexically_normal() !=
               std::filesystem::absolute(options.panel).lexically_normal()) {
        panel_files.push_back(std::filesystem::path(target).lexically_normal());
    }
    auto watch =
        std::make_unique<FileWatch>([&panel, &editor, panel_files](const std::string& path) {
            if (std::ranges::find(panel_files, std::filesystem::path(path).lexically_normal()) !=
                panel_files.end()) {
                editor.follow_disk(panel);
            } else {
                panel.module_changed(path);
            }
        });
    for (const std::filesystem::path& file : panel_files) {
        if (std::string error; !watch->add_file(file.string(), error)) {
            warning(error + ": the panel does not follow changes to it");
        }
    }
    const std::filesystem::path beside = std::filesystem::path(options.panel).parent_path();
    std::vector<std::string> dirs{beside.empty() ? "." : beside.string()};
    dirs.insert(dirs.end(), options.module_search.begin(), options.module_search.end());
    for (const std::string& dir : dirs) {
        std::error_code ec;
        if (std::string error; std::filesystem::is_directory(dir, ec) &&
                               !watch->add_directory(dir, host::module_suffix(), error)) {
            warning(error + ": its modules are not reloaded when they change");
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
    panel.link_aircraft(options.aircraft_link, options.link_view);
    PanelEditor editor(options.panel, options.module_search, std::move(text), warning);
    LiveServer server({.most_connections = connection_cap()});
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
    add_routes(server, panel, editor, options, streams);
    const int port = options.port == 0 ? server.bind_to_any_port(loopback)
                     : server.bind_to_port(loopback, options.port) ? options.port
                                                                   : -1;
    if (port <= 0) {
        diagnostic("cannot listen on " + std::string(loopback) + ":" +
                   std::to_string(options.port) + ": " + why_not_listening(options.port));
        return 1;
    }
    // A burst of connections (a page's, a script's) finds room in the queue.
    server.set_listen_backlog(listen_backlog);
    const std::string token = options.token ? make_token() : "";
    guard_requests(server, port, token);
    std::thread http([&server] { server.listen_after_bind(); });
    std::cout << "gaugehost: the live panel is at http://" << loopback << ":" << port << "/"
              << (token.empty() ? "" : "?token=" + token) << " (Ctrl-C stops it)" << std::endl;
    // Gauges are placed after the server listens, so that a message box at
    // start-up reaches the page.
    panel.start();
    if (files) {
        files->start();
    }
    while (!panel.failed()) {
        timespec wait{.tv_sec = 0, .tv_nsec = 50'000'000}; // a stop within a frame
        if (sigtimedwait(&stop_signals, nullptr, &wait) > 0) {
            break;
        }
    }
    panel.stop(); // also ends the event streams
    server.stop();
    server.drop_connections();
    http.join();
    diagnostics.flush();
    return panel.failed() ? 1 : 0;
}

} // namespace web

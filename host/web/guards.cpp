#include "guards.h"

#include "json_views.h"
#include "routes.h"

#include "platform/ascii.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <set>
#include <stdexcept>
#include <string_view>

namespace web {

using httplib::Request;
using httplib::Response;

namespace {

// Whether `path` is the page's own ("/" or one of its files), for any method.
bool is_page(const std::string& path) {
    return std::ranges::any_of(routes(), [&](const Route& r) {
        return r.access == Access::page && route_matches(r, path);
    });
}

// The body rule of the route a request names; null when it takes no body.
const BodyRule* body_rule(const std::string& method, const std::string& path) {
    for (const Route& r : routes()) {
        if (r.body.type != nullptr && method == r.method && route_matches(r, path)) {
            return &r.body;
        }
    }
    return nullptr;
}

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
// files, whatever the method) is served without it. The cookie is named by the port: two servers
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
    if (is_page(req.path) || same_token(cookie(req, name), token)) {
        return httplib::Server::HandlerResponse::Unhandled;
    }
    send_json(res,
              {{"error", "this panel wants its token: open the address gaugehost serve printed "
                         "(http://127.0.0.1:" +
                             std::to_string(port) + "/?token=...), or add its ?token= here"}},
              403);
    return httplib::Server::HandlerResponse::Handled;
}

// The media type of a Content-Type value, as it is written: "Text/Plain" for
// "Text/Plain; charset=utf-8".
std::string media_type(const std::string& value) {
    std::string type = value.substr(0, value.find(';'));
    const auto blank = [](unsigned char c) { return c == ' ' || c == '\t'; };
    while (!type.empty() && blank(type.back())) {
        type.pop_back();
    }
    type.erase(0, std::min(type.size(), type.find_first_not_of(" \t")));
    return type;
}

// Applies the body policy before the HTTP library reads a body: a body must
// announce its length (no chunked transfer), fit its route's limit (none
// for a route that takes no body) and be of its route's type; a POST, PUT,
// PATCH or DELETE says Content-Length, 0 when it has no body. A refused
// request closes its connection, so that a body never sent or never read is
// not waited for.
httplib::Server::HandlerResponse body_policy(const Request& req, Response& res) {
    const BodyRule* rule = body_rule(req.method, req.path);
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
    } else if (length > 0 && !platform::equal_nocase(
                                 media_type(req.get_header_value("Content-Type")), rule->type)) {
        status = 415;
        why = "the body of " + req.method + " " + req.path + " must be " + rule->type + " (got \"" +
              req.get_header_value("Content-Type") + "\")";
    } else {
        return httplib::Server::HandlerResponse::Unhandled;
    }
    res.set_header("Connection", "close");
    send_json(res, {{"error", why}}, status);
    return httplib::Server::HandlerResponse::Handled;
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
    for (const Route& r : routes()) {
        largest = std::max(largest, r.body.max_bytes);
    }
    server.set_payload_max_length(largest);
}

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

void drop_connections(int port) {
    for_each_socket(port, [](int fd, int peer_port) {
        if (peer_port != 0) {
            shutdown(fd, SHUT_RDWR);
        }
    });
}

void RequestWatch::begin(int peer_port) {
    std::lock_guard lock(mutex_);
    connections_[peer_port].answering = true;
}

void RequestWatch::end(int peer_port) {
    std::lock_guard lock(mutex_);
    connections_[peer_port] = {.answering = false, .since = Clock::now()};
}

void RequestWatch::sweep(int port) {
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

} // namespace web

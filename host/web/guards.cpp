#include "guards.h"

#include "json_views.h"
#include "routes.h"

#include "platform/ascii.h"

#include <sys/random.h>

#include <algorithm>
#include <charconv>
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
// The server listens on 127.0.0.1 only: "localhost" may also name [::1],
// where another user's server could listen, so it is no name of this one.
httplib::Server::HandlerResponse own_page_only(const Request& req, Response& res, int port) {
    const std::string ip = std::string(loopback) + ":" + std::to_string(port);
    const std::string origin = req.get_header_value("Origin");
    if (req.get_header_value("Host") == ip && (origin.empty() || origin == "http://" + ip)) {
        return httplib::Server::HandlerResponse::Unhandled;
    }
    send_json(res,
              {{"error", "only the live panel's own page may use this server: open it at "
                         "http://" +
                             ip + "/"}},
              403);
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

// Any local user can reach the port, so the interface wants the token made
// at start. The page keeps it where only its own origin can read it and
// sends it with every request: in the token header, or as ?token= where a
// browser cannot add a header (an event stream, a picture, a download); the
// printed address carries it so too. No cookie: cookies ignore ports, so
// every other server on 127.0.0.1 would be sent it. The page itself ("/" and
// its files, whatever the method) is served without it.
httplib::Server::HandlerResponse token_only(const Request& req, Response& res, int port,
                                            const std::string& token) {
    if (token.empty() || is_page(req.path) ||
        same_token(req.get_header_value(token_header), token) ||
        (req.has_param("token") && same_token(req.get_param_value("token"), token))) {
        return httplib::Server::HandlerResponse::Unhandled;
    }
    send_json(res,
              {{"error", "this panel wants its token: open the address gaugehost serve printed "
                         "(http://127.0.0.1:" +
                             std::to_string(port) + "/?token=...)"}},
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
// announce its length once (one Content-Length, no chunked transfer), fit
// its route's limit (none for a route that takes no body) and be of its
// route's type; a POST, PUT, PATCH or DELETE says Content-Length, 0 when it
// has no body. A refused
// request ends its connection (LiveServer), so that a body never read is
// neither waited for nor read as a request.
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
    if (req.get_header_value_count("Content-Length") > 1 ||
        (has_length && req.has_header("Transfer-Encoding"))) {
        // Two framings of one body: whichever the library took, what the
        // client meant as a body could be read as a request.
        status = 400;
        why = "a request must say its length once (one Content-Length, no Transfer-Encoding)";
    } else if (req.has_header("Transfer-Encoding")) {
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
    send_json(res, {{"error", why}}, status);
    return httplib::Server::HandlerResponse::Handled;
}

// A path longer than any route's is refused before anything matches a
// pattern against it: the patterns' matching recurses once a character.
httplib::Server::HandlerResponse bounded_path(const Request& req, Response& res) {
    if (req.path.size() <= most_path_bytes) {
        return httplib::Server::HandlerResponse::Unhandled;
    }
    send_json(res,
              {{"error", "a path may have at most " + std::to_string(most_path_bytes) +
                             " bytes (got " + std::to_string(req.path.size()) + ")"}},
              414);
    return httplib::Server::HandlerResponse::Handled;
}

} // namespace

void guard_requests(httplib::Server& server, int port, const std::string& token) {
    // Nothing the page loads or opens learns its address (and the token a
    // printed address carries) from a Referer.
    server.set_default_headers({{"Referrer-Policy", "no-referrer"}});
    server.set_pre_routing_handler([port, token](const Request& req, Response& res) {
        using Verdict = httplib::Server::HandlerResponse;
        if (bounded_path(req, res) == Verdict::Handled ||
            own_page_only(req, res, port) == Verdict::Handled ||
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

} // namespace web

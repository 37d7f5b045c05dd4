// The live panel's guards: what every request must pass before it is routed
// (a bounded path, the server's own page only, the token, the body policy).
// Connections (their deadlines, sizes and cap) are connections.h's.
#pragma once

#include <httplib.h>

#include <cstddef>
#include <string>

namespace web {

// The one address the server listens on.
constexpr const char* loopback = "127.0.0.1";

// The header that carries the token on the page's own requests.
constexpr const char* token_header = "X-Gaugehost-Token";
// The longest path a request may name (the routes' are far shorter).
constexpr size_t most_path_bytes = 256;

// Checks every request before it is routed: its path is at most
// most_path_bytes long (nothing longer reaches a route's pattern), only the
// page of the server at 127.0.0.1:`port` may use it, every request but for
// the page itself (the routes of Access::page) carries `token` (none wanted
// when empty), and its body keeps to the one body policy (each route's body
// rule, routes.cpp). Every answer says `Referrer-Policy: no-referrer`.
void guard_requests(httplib::Server& server, int port, const std::string& token);

// A new random token: 24 bytes from the kernel's generator, as hex.
std::string make_token();

} // namespace web

// The live panel's HTTP interface as one table of routes, apart from the
// socket: serve() puts it on the server it listens with, and the request
// fuzz target on one that is handed requests as bytes. A route is one row
// of route_table in routes.cpp (method, path, body rule, who may use it,
// handler) and its handler there; the guards (guards.h) read the rows' body
// rules and access.
#pragma once

#include "live_panel.h"
#include "panel_editor.h"
#include "server.h"

#include <httplib.h>

#include <atomic>
#include <cstddef>
#include <span>
#include <string>

namespace web {

// Who may use a route: anyone who reaches the server's own page (the page's
// own files, served without the token), a request with the token, or one
// with the token to a server started with --edit.
enum class Access { page, token, edit };

// The request body a route takes: its media type (without parameters, any
// letter case) and the most bytes. A route without a type takes none: its
// parameters are in the address.
struct BodyRule {
    const char* type;
    size_t max_bytes;
};

// What a handler works on (routes.cpp).
struct RouteContext;

// Answers a request, or throws: a BadRequest (400) or another exception (500)
// is answered as JSON {"error": ...}.
using RouteHandler = void (*)(const RouteContext& context, const httplib::Request& request,
                              httplib::Response& response);

// One route of the live panel's interface.
struct Route {
    const char* method; // "GET" (also answers HEAD) or "POST"
    const char* path;   // the whole path as a regular expression; its groups are the parts
    BodyRule body;
    Access access;
    RouteHandler handler;
};

// Every route, in the order they are tried.
std::span<const Route> routes();

// Whether `path` is one of the route's paths, as the HTTP library matches it.
bool route_matches(const Route& route, const std::string& path);

// Puts every route on `server`, with the handlers that answer a bad request
// (400), a failed one (500) and an unknown address (404) as JSON. `streams`
// counts the open event streams; `editor` edits the panel file (its routes
// refuse without options.edit, saying how to start an editable panel).
void add_routes(httplib::Server& server, LivePanel& panel, PanelEditor& editor,
                const ServeOptions& options, std::atomic<int>& streams);

} // namespace web

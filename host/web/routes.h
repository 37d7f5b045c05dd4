// The live panel's HTTP interface on a server of the HTTP library, apart
// from its socket: serve() puts it on the server it listens with, and the
// request fuzz target on one that is handed requests as bytes.
#pragma once

#include "live_panel.h"
#include "server.h"

#include <httplib.h>

#include <atomic>
#include <functional>
#include <string>

namespace web {

// Every route of the page and its JSON interface, with the handlers that
// answer a bad request (400) or a failed one (500) as JSON. `streams` counts
// the open event streams.
void add_routes(httplib::Server& server, LivePanel& panel, const ServeOptions& options,
                std::atomic<int>& streams);

class PanelEditor;

// The panel editor's routes (/api/edit/..., /api/palette): each edit of the
// page becomes an edit of `editor`'s text, laid out on `panel`. Without
// options.edit they refuse, saying how to start an editable panel.
void add_edit_routes(httplib::Server& server, LivePanel& panel, PanelEditor& editor,
                     const ServeOptions& options);

// Checks every request before it is routed: only the page of the server at
// 127.0.0.1:`port` may use it, every request but for the page itself carries
// `token` (none wanted when empty), and its body keeps to the one body policy
// (body_rules in server.cpp: the routes that take one, its type and size).
// `on_request`, when given, is told of each request first.
void guard_requests(httplib::Server& server, int port, const std::string& token,
                    const std::function<void(const httplib::Request&)>& on_request = nullptr);

} // namespace web

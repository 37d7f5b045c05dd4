// gaugehost serve: the live panel in the browser. An HTTP server on
// 127.0.0.1 serves the embedded page, a small JSON interface to a LivePanel
// and a stream of server-sent events that pushes every change to the page.
#pragma once

#include "live_panel.h"

#include "host/core/tokens.h"

#include <string>
#include <vector>

namespace web {

struct ServeOptions {
    std::string panel;                      // panel file (panel.cfg form)
    std::vector<std::string> module_search; // directories searched for modules
    int port = 8098;                        // 0: any free port
    PictureProvider picture;                // draws the gauges
    WindowPictureProvider window_picture;   // draws each window's ground
    bool strict = false;                    // a gauge that can't be placed is an error
    std::string flight;                     // the scenario the page plays by default
    std::string registry_deny;              // what the registry refuses, for recorded sessions
    std::string sound_folder;               // stands for the simulator's Sound folder
    bool token = true; // the interface wants a random token, made at start, printed in the address
    bool watch = true; // reload a module in place when its file changes (LivePanel::module_changed)
    bool edit = false; // the page may edit the panel's layout and save it over the panel file
    // A link to a simulator that drives the pilot's aircraft (null: the
    // host's model), and what the page shows of it.
    host::AircraftLink* aircraft_link = nullptr;
    std::function<LinkView()> link_view = nullptr;
};

// Serves the panel until SIGINT or SIGTERM, then kills the gauges (their kill
// routines run) and stops. Prints the page's address on standard output and
// errors on standard error; returns the exit status.
int serve(const ServeOptions& options);

} // namespace web

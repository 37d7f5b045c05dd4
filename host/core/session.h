// The run and test procedures that the host's command-line frontends share
// (gaugehost on Linux, the headless test driver on Windows): each session is
// one host with its scenario runner and the platform layer the modules call,
// connected for the session's length.
#pragma once

#include "host.h"
#include "scenario.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace host {

// What a frontend's platform layer (registry, message box) brings.
struct Platform {
    // Before each session: readies the registry; false with a message.
    std::function<bool(std::string& error)> prepare;
    // Routes the platform's reports to the host's trace, and stops that once
    // the host (and so every module) is gone.
    std::function<void(Host& host)> connect;
    std::function<void()> disconnect;
};

// Something that watches a run from the panel's placement on (the picture
// writers): `watch` starts it and gives the step that ends it, which runs
// even when the script stopped early and may report an error of its own.
using RunFinish = std::function<bool(std::string& error)>;
using RunWatch = std::function<RunFinish(Host& host)>;

// How a frontend runs its sessions.
struct SessionOptions {
    std::string program;             // names the frontend in messages: "gaugehost"
    ScenarioEnvironment environment; // module search and registry commands
    Platform platform;
    RunWatch watch; // for `run` only; may be empty
};

// Directories searched for modules after the panel's own: `given`, then
// GAUGEHOST_MODULE_PATH (separated by ':', or ';' on Windows), then the
// modules built beside this program (<build>/modules for <build>/bin/PROGRAM).
std::vector<std::string> module_search(const std::vector<std::string>& given);

// The project's Sound folder as built beside this program's modules
// (<build>/Sound for <build>/bin/PROGRAM), the default sound folder; empty
// when the system won't say where this program is.
std::string default_sound_folder();

// `run`: places the panel, runs the script (none: just the placement; "-":
// standard input) and writes the trace to `trace_path` (empty: standard
// output). Errors go to standard error. Returns the exit status.
int run_panel(const SessionOptions& options, const std::string& panel, const std::string& script,
              const std::string& trace_path);

// `test`: runs each script in its own session, writes "PASS FILE" or
// "FAIL FILE:LINE: why" for each and "N passed, N failed" to `out`. With a
// `trace_dir`, each script's trace goes to TRACE_DIR/NAME.jsonl, NAME the
// script's file name without its extension (the directory is made when
// missing; two scripts of one name are an error). Returns the exit status: 0
// when every script passed.
int run_tests(const SessionOptions& options, const std::vector<std::string>& scripts,
              std::ostream& out, const std::string& trace_dir = {});

} // namespace host

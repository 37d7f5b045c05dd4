// gaugehost: runs gauge modules on a panel without the simulator.
//
//   gaugehost run PANEL [--script FILE] [--trace FILE]
//   gaugehost test SCRIPT...
//   gaugehost serve PANEL [--port 8098]
#include "host/core/host.h"
#include "host/core/native_platform.h"
#include "host/core/scenario.h"
#include "host/web/server.h"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

namespace {

namespace fs = std::filesystem;

// Directories searched for modules after the panel's own: --modules, then
// GAUGEHOST_MODULE_PATH, then the modules built beside this program.
std::vector<std::string> module_search(const std::vector<std::string>& given) {
    std::vector<std::string> dirs = given;
    if (const char* env = std::getenv("GAUGEHOST_MODULE_PATH")) {
        std::string list = env;
        for (size_t start = 0; start <= list.size();) {
            const size_t colon = std::min(list.find(':', start), list.size());
            if (colon > start) {
                dirs.push_back(list.substr(start, colon - start));
            }
            start = colon + 1;
        }
    }
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        dirs.push_back((self.parent_path().parent_path() / "modules").string());
    }
    return dirs;
}

// Options shared by run and test.
struct Common {
    std::vector<std::string> modules;
    std::string registry; // .reg hive file; empty = in memory
};

void diagnostic(const std::string& message) {
    std::cerr << "gaugehost: warning: " << message << "\n";
}

// One session: a host whose trace goes to `out` (if any) and to the runner.
// It stays where it was made: the trace sink refers to it.
struct Session {
    Session(const Session&) = delete;
    std::unique_ptr<host::ScenarioRunner> runner;
    std::unique_ptr<host::Host> host;

    Session(const Common& common, std::ostream* out) {
        host = std::make_unique<host::Host>(
            [out, this](const host::TraceRecord& record) {
                if (runner) {
                    runner->record(record);
                }
                if (out != nullptr) {
                    *out << host::to_json_line(record) << '\n';
                }
            },
            diagnostic);
        runner = std::make_unique<host::ScenarioRunner>(
            *host, host::ScenarioEnvironment{.module_search = module_search(common.modules),
                                             .registry_deny = host::registry_deny});
        host::connect_platform(*host);
    }
    // Modules are killed (saving their presets) while the trace still listens.
    ~Session() {
        host.reset();
        host::disconnect_platform();
        host::registry_deny("none", ignored_);
    }
    std::string ignored_;
};

// Opens the registry the modules will use; false with a message.
bool open_registry(const Common& common) {
    std::string error;
    if (!host::use_registry_file(common.registry, error)) {
        std::cerr << "gaugehost: " << error << "\n";
        return false;
    }
    return true;
}

int run_command(const Common& common, const std::string& panel, const std::string& script,
                const std::string& trace_path) {
    std::ofstream trace_file;
    std::ostream* out = &std::cout;
    if (!trace_path.empty()) {
        trace_file.open(trace_path);
        if (!trace_file) {
            std::cerr << "gaugehost: cannot write trace file " << trace_path << "\n";
            return 1;
        }
        out = &trace_file;
    }
    if (!open_registry(common)) {
        return 1;
    }
    Session session(common, out);
    std::string error;
    if (!session.runner->load_panel(panel, error)) {
        std::cerr << "gaugehost: " << error << "\n";
        return 1;
    }
    if (!script.empty()) {
        std::ifstream file;
        std::istream* in = &std::cin;
        if (script != "-") {
            file.open(script);
            if (!file) {
                std::cerr << "gaugehost: cannot open script " << script << "\n";
                return 1;
            }
            in = &file;
        }
        if (!session.runner->run(*in, script == "-" ? "<stdin>" : script, error)) {
            std::cerr << "gaugehost: " << error << "\n";
            return 1;
        }
    }
    return 0;
}

int test_command(const Common& common, const std::vector<std::string>& scripts) {
    int passed = 0, failed = 0;
    for (const std::string& script : scripts) {
        std::string error;
        std::ifstream file(script);
        bool ok = false;
        if (!file) {
            error = script + ": cannot open script";
        } else if (open_registry(common)) {
            Session session(common, nullptr);
            ok = session.runner->run(file, script, error);
        }
        if (ok) {
            ++passed;
            std::cout << "PASS " << script << "\n";
        } else {
            ++failed;
            std::cout << "FAIL " << error << "\n";
        }
    }
    std::cout << passed << " passed, " << failed << " failed\n";
    return failed == 0 ? 0 : 1;
}

int serve_command(const Common& common, const std::string& panel, int port,
                  const std::string& deny) {
    std::string error;
    if (!open_registry(common) || (!deny.empty() && !host::registry_deny(deny, error))) {
        return 1;
    }
    return web::serve({.panel = panel,
                       .module_search = module_search(common.modules),
                       .port = port,
                       .picture = nullptr});
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"gaugehost: runs gauge modules on a panel without the simulator.\n"
                 "Modules are found beside the panel file, in --modules directories, in\n"
                 "GAUGEHOST_MODULE_PATH (colon-separated) and beside this program's build."};
    app.require_subcommand(1);
    app.fallthrough(); // --modules and --registry may follow the subcommand too
    Common common;
    app.add_option("--modules", common.modules, "Directory searched for modules (repeatable)");
    app.add_option("--registry", common.registry,
                   "Keep the modules' registry in this .reg file (default: in memory, empty)");

    std::string panel, script, trace;
    CLI::App* run =
        app.add_subcommand("run", "Run a panel headlessly, writing its trace (JSON Lines)");
    run->add_option("PANEL", panel, "Panel file (panel.cfg form)")->required();
    run->add_option("--script", script, "Scenario script; - reads standard input");
    run->add_option("--trace", trace, "Write the trace to FILE instead of standard output");

    std::vector<std::string> scripts;
    CLI::App* test = app.add_subcommand(
        "test", "Run scenario scripts and check their expect lines; exit 1 on the first miss");
    test->add_option("SCRIPT", scripts, "Scenario scripts (each starts with 'panel PATH')")
        ->required()
        ->check(CLI::ExistingFile);

    int port = 8098;
    std::string deny;
    CLI::App* serve = app.add_subcommand(
        "serve", "Run the panel live in the browser, at http://127.0.0.1:PORT/ (Ctrl-C stops it)");
    serve->add_option("PANEL", panel, "Panel file (panel.cfg form)")->required();
    serve->add_option("--port", port, "Port on 127.0.0.1 (0: any free port)")
        ->check(CLI::Range(0, 65535));
    serve->add_option("--registry-deny", deny, "Make the registry refuse create, open or set")
        ->check(CLI::IsMember({"create", "open", "set"}));

    CLI11_PARSE(app, argc, argv);
    if (*run) {
        return run_command(common, panel, script, trace);
    }
    if (*serve) {
        return serve_command(common, panel, port, deny);
    }
    return test_command(common, scripts);
}

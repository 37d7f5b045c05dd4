// gaugehost: runs gauge modules on a panel without the simulator.
//
//   gaugehost run PANEL [--script FILE] [--trace FILE]
//   gaugehost test SCRIPT...
#include "host/core/native_platform.h"
#include "host/core/session.h"

#include <CLI/CLI.hpp>

#include <iostream>

namespace {

// Options shared by run and test.
struct Common {
    std::vector<std::string> modules;
    std::string registry; // .reg hive file; empty = in memory
};

// Sessions with the native stand-ins: a fresh registry for each (from the
// hive file, or empty), every registry call and message box in the trace.
host::SessionOptions session_options(const Common& common) {
    return {.program = "gaugehost",
            .environment = {.module_search = host::module_search(common.modules),
                            .registry_deny = host::registry_deny,
                            .registry_delete = nullptr},
            .platform = {.prepare =
                             [registry = common.registry](std::string& error) {
                                 return host::use_registry_file(registry, error);
                             },
                         .connect = [](host::Host& host) { host::connect_platform(host); },
                         .disconnect =
                             [] {
                                 host::disconnect_platform();
                                 std::string ignored;
                                 host::registry_deny("none", ignored);
                             }}};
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

    CLI11_PARSE(app, argc, argv);
    if (*run) {
        return host::run_panel(session_options(common), panel, script, trace);
    }
    return host::run_tests(session_options(common), scripts, std::cout);
}

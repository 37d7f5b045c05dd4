// gaugehost: runs gauge modules on a panel without the simulator.
//
//   gaugehost run PANEL [--script FILE] [--trace FILE] [--png FILE]
//                       [--png-every N DIR] [--sheet FILE [--sheet-every N]]
//   gaugehost test SCRIPT...
#include "host/cli/panel_images.h"
#include "host/core/host.h"
#include "host/core/native_platform.h"
#include "host/core/scenario.h"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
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
                const std::string& trace_path, const cli::ImageOptions& images) {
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
    // The pictures are written even when the script stops early: they show
    // where it stopped.
    cli::PanelImages pictures(*session.host, images);
    bool ok = true;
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
            ok = false;
        }
    }
    if (!pictures.finish(error)) {
        std::cerr << "gaugehost: " << error << "\n";
        ok = false;
    }
    return ok ? 0 : 1;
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
    cli::ImageOptions images;
    const CLI::Range positive(1, std::numeric_limits<int>::max());
    std::pair<int, std::string> png_every{0, ""};
    run->add_option("--png", images.png, "Write the panel as a PNG at the end of the script")
        ->type_name("FILE");
    run->add_option("--png-every", png_every,
                    "Write the panel every N frames as DIR/frame-000123.png")
        ->type_name("N DIR")
        ->check(positive.application_index(0));
    CLI::Option* sheet = run->add_option("--sheet", images.sheet,
                                         "Write a contact sheet of the run (its frames on a grid)")
                             ->type_name("FILE");
    run->add_option("--sheet-every", images.sheet_every,
                    "Put every Nth frame on the sheet (default: at most 24 cells over the run)")
        ->type_name("N")
        ->check(positive)
        ->needs(sheet);

    std::vector<std::string> scripts;
    CLI::App* test = app.add_subcommand(
        "test", "Run scenario scripts and check their expect lines; exit 1 on the first miss");
    test->add_option("SCRIPT", scripts, "Scenario scripts (each starts with 'panel PATH')")
        ->required()
        ->check(CLI::ExistingFile);

    CLI11_PARSE(app, argc, argv);
    if (*run) {
        images.every = png_every.first;
        images.every_dir = png_every.second;
        return run_command(common, panel, script, trace, images);
    }
    return test_command(common, scripts);
}

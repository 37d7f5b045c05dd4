// Each module of the demo panel brought up and taken down through the host,
// once per iteration: a fresh host loads the module file (dlopen), writes its
// services table, places the module's gauges of the demo panel (query,
// install, initialize), then goes, killing them and unloading the module
// (dlclose). The label says whether the file really left the process.
#include "bench/support.h"

#include "host/core/panel.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

// One module and its placements on the demo panel.
struct ModuleUse {
    std::string file;
    std::vector<host::PanelEntry> entries;
};

// Loads, places and unloads once; false with a message on error.
bool bring_up_and_down(const ModuleUse& use, std::string& error) {
    host::Host host(nullptr, nullptr);
    for (const host::PanelEntry& e : use.entries) {
        if (!host.place(use.file, e.gauge, e.x, e.y, e.width, e.height, error, e.window)) {
            return false;
        }
    }
    return true;
}

void register_module(const std::string& name, const ModuleUse& use) {
    benchmark::RegisterBenchmark(name.c_str(), [use](benchmark::State& state) {
        std::string error;
        for (auto _ : state) {
            if (!bring_up_and_down(use, error)) {
                state.SkipWithError(error.c_str());
                break;
            }
        }
        void* still = dlopen(use.file.c_str(), RTLD_NOW | RTLD_NOLOAD);
        state.SetLabel(still == nullptr ? "unloaded each time" : "stays loaded");
        if (still != nullptr) {
            dlclose(still);
        }
    })->Unit(benchmark::kMicrosecond);
}

} // namespace

int main(int argc, char** argv) {
    host::ResolvedPanel panel;
    std::vector<std::string> warnings;
    std::string error;
    if (!host::resolve_panel(bench::demo_panel_path(), {bench::module_dir()}, panel, warnings,
                             error)) {
        std::cerr << "lifecycle_bench: " << error << "\n";
        return 1;
    }
    std::map<std::string, ModuleUse> modules; // by module name
    std::vector<std::string> order;           // in panel order
    for (const host::Placement& p : panel.placements) {
        if (!p.problem.empty()) {
            std::cerr << "lifecycle_bench: " << p.problem << "\n";
            return 1;
        }
        auto [it, added] = modules.try_emplace(p.entry.module, ModuleUse{p.module_file, {}});
        it->second.entries.push_back(p.entry);
        if (added) {
            order.push_back(p.entry.module);
        }
    }
    for (const std::string& name : order) {
        register_module("load+install+init+kill " + name, modules[name]);
    }
    return bench::run_benchmarks(argc, argv);
}

// The scenario language on arbitrary text, run against a panel with every
// gauge of every module (FUZZ_MODULES, their files separated by ':'): any
// command, argument, quote or expectation may come.
// A script either runs to its end or stops with "NAME:LINE: message"; nothing
// may crash, throw or draw a sanitizer report.
//
// Scripts asking for more than frame_budget frames in all are skipped, so
// that every input stays quick. The modules stay loaded between inputs
// (pinned handles); host, runner and registry are made afresh.
#include "fuzz/support.h"
#include "host/core/module.h"
#include "host/core/native_platform.h"
#include "host/core/scenario.h"
#include "platform/host_hooks.h"

#include <dlfcn.h>
#include <filesystem>
#include <memory>
#include <sstream>
#include <vector>

namespace {

constexpr int frame_budget = 2000;

// The module files, in the build's order.
std::vector<std::string> module_files() {
    std::vector<std::string> files;
    std::istringstream list(FUZZ_MODULES);
    for (std::string file; std::getline(list, file, ':');) {
        files.push_back(file);
    }
    return files;
}

// The panel every script runs on: each gauge of each module in its own
// 400-pixel cell, written once to the scratch directory.
const std::string& panel_path() {
    static const std::string path = [] {
        std::ostringstream panel;
        panel << "[Window00]\n";
        int index = 0;
        for (const std::string& file : module_files()) {
            std::string error;
            const std::unique_ptr<host::Module> module = host::Module::load(file, error);
            FUZZ_CHECK(module != nullptr);
            const std::string name = std::filesystem::path(file).stem().string();
            for (const gauge::GaugeHeader* g : module->gauges()) {
                panel << "gauge" << index << "=" << name << "!" << g->name << ", "
                      << index % 8 * 400 << ", " << index / 8 * 400 << "\n";
                ++index;
            }
        }
        return fuzz::write_scratch_file("panel.cfg", panel.str());
    }();
    return path;
}

// The frames a script asks for, as the command table reads its lines (a
// line that does not read runs none: the script stops there).
int64_t frames_asked(const std::string& script) {
    std::istringstream lines(script);
    std::string text, error;
    host::ScenarioLine line;
    int64_t frames = 0;
    while (std::getline(lines, text) && frames <= frame_budget) {
        if (!host::read_scenario_line(text, line, error)) {
            break;
        }
        frames += host::scenario_frames(line);
    }
    return frames;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool pinned = [] {
        for (const std::string& file : module_files()) {
            FUZZ_CHECK(dlopen(file.c_str(), RTLD_NOW) != nullptr);
        }
        return true;
    }();
    FUZZ_CHECK(pinned);
    const std::string script(reinterpret_cast<const char*>(data), size);
    if (frames_asked(script) > frame_budget) {
        return 0;
    }
    platform::registry_use_memory();

    std::unique_ptr<host::ScenarioRunner> runner;
    auto host = std::make_unique<host::Host>(
        [&runner](const host::TraceRecord& record) { runner->record(record); }, nullptr);
    runner = std::make_unique<host::ScenarioRunner>(
        *host, host::ScenarioEnvironment{.module_search = {MODULE_DIR},
                                         .registry_deny = host::registry_deny,
                                         .registry_delete = nullptr,
                                         .sound_fail = host::sound_fail,
                                         .strict = false});
    host::connect_platform(*host);
    std::string error;
    FUZZ_CHECK(runner->load_panel(panel_path(), error));
    std::istringstream in(script);
    if (!runner->run(in, "fuzz.scn", error)) {
        FUZZ_CHECK(error.starts_with("fuzz.scn:"));
    }
    host.reset();
    host::disconnect_platform();
    platform::registry_deny(platform::RegistryDeny::none);
    return 0;
}

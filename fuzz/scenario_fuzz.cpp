// The scenario language on arbitrary text, run against a panel with the gear
// lever and the four radios: any command, argument, quote or expectation may come.
// A script either runs to its end or stops with "NAME:LINE: message"; nothing
// may crash, throw or draw a sanitizer report.
//
// Scripts asking for more than frame_budget frames in all are skipped, so
// that every input stays quick. The modules stay loaded between inputs
// (pinned handles); host, runner and registry are made afresh.
#include "fuzz/support.h"
#include "host/core/native_platform.h"
#include "host/core/scenario.h"
#include "platform/host_hooks.h"

#include <dlfcn.h>
#include <memory>
#include <sstream>

namespace {

constexpr int frame_budget = 2000;

// The panel every script runs on, written once to the scratch directory.
const std::string& panel_path() {
    static const std::string path =
        fuzz::write_scratch_file("panel.cfg", "[Window00]\n"
                                              "gauge00=WheelLever!WheelLever by Stavemark, 0, 0\n"
                                              "gauge01=corvane_adf!TOVRIN_CORVANE_ADF, 100, 0\n"
                                              "gauge02=corvane_com!TOVRIN_CORVANE_COM, 100, 170\n"
                                              "gauge03=corvane_nav1!TOVRIN_CORVANE_NAV1, 260, 0\n"
                                              "gauge04=corvane_nav2!TOVRIN_CORVANE_NAV2, 260, 170\n"
                                              "gauge05=zel_somi!outer, 0, 340\n"
                                              "gauge06=zel_somi!middle, 40, 340\n"
                                              "gauge07=zel_somi!inner, 80, 340\n"
                                              "gauge08=zel_somi!omi_test, 120, 340\n");
    return path;
}

// The frames a script asks for (frame N, click ... hold N), counting any
// count longer than two characters as over the budget.
int frames_asked(const std::string& script) {
    std::istringstream lines(script);
    std::string line;
    std::vector<std::string> words;
    int frames = 0;
    while (std::getline(lines, line) && frames <= frame_budget) {
        if (!host::split_words(line, words) || words.empty()) {
            continue;
        }
        for (size_t i = 0; i < words.size(); ++i) {
            const bool count = (i == 1 && words[0] == "frame") || (i > 0 && words[i - 1] == "hold");
            if (count) {
                frames += words[i].size() > 2 ? frame_budget + 1
                                              : std::max(0, std::atoi(words[i].c_str()));
            }
        }
        frames += words[0] == "frame" && words.size() == 1 ? 1 : 0;
    }
    return frames;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static void* const pinned[] = {
        dlopen(CORVANE_ADF_MODULE, RTLD_NOW),  dlopen(WHEELLEVER_MODULE, RTLD_NOW),
        dlopen(CORVANE_COM_MODULE, RTLD_NOW),  dlopen(CORVANE_NAV1_MODULE, RTLD_NOW),
        dlopen(CORVANE_NAV2_MODULE, RTLD_NOW), dlopen(ZEL_SOMI_MODULE, RTLD_NOW),
    };
    for (void* module : pinned) {
        FUZZ_CHECK(module != nullptr);
    }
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

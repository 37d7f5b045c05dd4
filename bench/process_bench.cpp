// `gaugehost run` as a whole process, wall-clock time from spawn to exit:
// the demo flight on the demo panel against an empty script on the same
// panel, so that the ratio is the flight's cost over the start-up (loading
// modules and placing the panel). Traces go to /dev/null.
#include "bench/support.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

namespace {

// Runs `gaugehost run PANEL --script SCRIPT --trace /dev/null` with its
// output discarded; false with a message when it can't start or fails.
bool run_gaugehost(const char* script, std::string& error) {
    std::vector<std::string> words = {
        GAUGEHOST, "run", bench::demo_panel_path(), "--script", script, "--trace", "/dev/null"};
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        error = std::string("cannot start ") + GAUGEHOST;
        return false;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = std::string("gaugehost run failed on ") + script;
        return false;
    }
    return true;
}

void run_script(benchmark::State& state, const char* script) {
    std::string error;
    for (auto _ : state) {
        if (!run_gaugehost(script, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
}

void DemoFlightProcess(benchmark::State& state) {
    run_script(state, DEMO_FLIGHT);
}
BENCHMARK(DemoFlightProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

void EmptyScriptProcess(benchmark::State& state) {
    run_script(state, "/dev/null");
}
BENCHMARK(EmptyScriptProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    bench::add_ratio("DemoFlightProcess", "EmptyScriptProcess");
    return bench::run_benchmarks(argc, argv);
}

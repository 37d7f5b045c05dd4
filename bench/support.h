// What the benchmark programs share: the demo panel set up mid-flight, and a
// main that prints, after Google Benchmark's own table, each figure beside
// the baseline measured in the same run and their ratio. On a busy machine
// the ratio is the figure to read; absolute times move with the load.
#pragma once

#include "host/core/host.h"
#include "host/core/scenario.h"

#include <ostream>
#include <string>

namespace bench {

// The demo panel mid-flight (gear down, the ADF tuned, its hundreds
// selected, two frames run), its trace sent to `trace` (none when null), as
// `gaugehost run` writes it: every record to the scenario runner, then as a
// JSON line.
struct DemoPanel {
    explicit DemoPanel(std::ostream* trace = nullptr);
    DemoPanel(const DemoPanel&) = delete;
    DemoPanel& operator=(const DemoPanel&) = delete;

    host::ScenarioRunner* runner = nullptr; // set once the host exists
    host::Host host;
    host::ScenarioRunner own_runner;
};

// The demo panel file and the directory of the modules built with the benchmarks.
const char* demo_panel_path();
const char* module_dir();

// A figure of the summary: `figure` per iteration against `baseline` per
// iteration (both names as registered), and the ratio it aims at (0: none).
void add_ratio(const std::string& figure, const std::string& baseline, double aim = 0.0);
// A figure with an aim in microseconds per iteration and no baseline.
void add_aim_us(const std::string& figure, double aim_us);

// Runs the benchmarks selected on the command line, then prints the summary:
// each ratio (median of the repetitions when there are several; CPU time, or
// real time for benchmarks measured in real time) and whether it meets its aim.
int run_benchmarks(int argc, char** argv);

} // namespace bench

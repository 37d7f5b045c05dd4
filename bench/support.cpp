/*
 * Sets up the demo panel and runs the registered benchmarks so that figures can be compared within
 * one run. A program first names its figures through add_ratio and add_aim_us, which append to two
 * shared lists, then calls run_benchmarks. Google Benchmark feeds each result to the
 * SummaryReporter, which keeps seconds by name. Once the benchmarks have finished, print_summary
 * looks the listed names up in those seconds.
 */
#include "bench/support.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <vector>

namespace bench {

namespace {

struct Ratio {
    std::string figure, baseline;
    double aim = 0.0;
};

struct Aim {
    std::string figure;
    double aim_us = 0.0;
};

// Built on the first call; entries print in the order they were added.
std::vector<Ratio>& ratios() {
    static std::vector<Ratio> list;
    return list;
}

std::vector<Aim>& aims() {
    static std::vector<Aim> list;
    return list;
}

// Google Benchmark's console table, and each benchmark's time per iteration
// in seconds kept by registered name: the median when it was repeated, else
// its one run.
class SummaryReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // With repetitions, the separate runs are passed over and only the median aggregate is
            // stored, so a name keeps one comparable time; the mean and other aggregates are
            // dropped as well.
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.error_occurred || !(single || median)) {
                continue;
            }
            // The time type is empty unless the benchmark chose another clock, as UseRealTime
            // does. Adjusted times are per iteration in the run's own unit, so dividing by the
            // unit's multiplier gives seconds: 250 us / 1e6 = 0.00025.
            const double per_iteration = run.run_name.time_type.empty() ? run.GetAdjustedCPUTime()
                                                                        : run.GetAdjustedRealTime();
            // The key is the bare registered name, because the full name gains suffixes such as
            // "/real_time" that the names given to add_ratio don't carry.
            seconds_[run.run_name.function_name] =
                per_iteration / benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
    }

    // The summary table; figures not run (filtered out) are left out.
    void print_summary(std::ostream& out) const {
        // Without this check, a filter that leaves out every listed figure would still print the
        // heading.
        if (!std::any_of(ratios().begin(), ratios().end(),
                         [&](const Ratio& r) { return seconds_.count(r.figure) != 0; }) &&
            !std::any_of(aims().begin(), aims().end(),
                         [&](const Aim& a) { return seconds_.count(a.figure) != 0; })) {
            return;
        }
        out << "\nSummary (per iteration; ratio = figure / baseline measured in this run)\n";
        char line[512];
        for (const Ratio& r : ratios()) {
            // A ratio needs both times, so filtering out or failing the baseline drops the row
            // too.
            const auto figure = seconds_.find(r.figure), baseline = seconds_.find(r.baseline);
            if (figure == seconds_.end() || baseline == seconds_.end()) {
                continue;
            }
            const double ratio = figure->second / baseline->second;
            std::snprintf(line, sizeof line, "  %-58s %12s  vs %12s  ratio %7.2fx%s\n",
                          r.figure.c_str(), format(figure->second).c_str(),
                          format(baseline->second).c_str(), ratio,
                          verdict(ratio, r.aim, "x").c_str());
            out << line;
        }
        for (const Aim& a : aims()) {
            const auto figure = seconds_.find(a.figure);
            if (figure == seconds_.end()) {
                continue;
            }
            // Stored seconds become microseconds to match the aim: 0.000008 s gives 8, which meets
            // an aim of 10.
            std::snprintf(line, sizeof line, "  %-58s %12s%s\n", a.figure.c_str(),
                          format(figure->second).c_str(),
                          verdict(figure->second * 1e6, a.aim_us, " us").c_str());
            out << line;
        }
    }

  private:
    // A time in the unit that suits it.
    static std::string format(double seconds) {
        char text[32];
        // Each bound belongs to the larger unit: 0.001 s prints as "1.00 ms", 0.00025 s as "250.00
        // us".
        if (seconds >= 1e-3) {
            std::snprintf(text, sizeof text, "%.2f ms", seconds * 1e3);
        } else if (seconds >= 1e-6) {
            std::snprintf(text, sizeof text, "%.2f us", seconds * 1e6);
        } else {
            std::snprintf(text, sizeof text, "%.2f ns", seconds * 1e9);
        }
        return text;
    }

    // "  aim <= 1.5x: met" or "... MISSED"; nothing without an aim.
    static std::string verdict(double value, double aim, const char* unit) {
        if (aim <= 0.0) {
            return "";
        }
        // A value equal to its aim counts as met; 1.7 against 1.5 with "x" gives "  aim <= 1.5x:
        // MISSED".
        std::ostringstream text;
        text << "  aim <= " << aim << unit << ": " << (value <= aim ? "met" : "MISSED");
        return text.str();
    }

    std::map<std::string, double> seconds_;
};

} // namespace

DemoPanel::DemoPanel(std::ostream* trace)
    : host(
          [this, trace](const host::TraceRecord& record) {
              // Stays null when there is no trace, so records are then dropped and the untraced
              // benchmarks don't pay for recording.
              if (runner != nullptr) {
                  runner->record(record);
              }
              if (trace != nullptr) {
                  *trace << host::to_json_line(record) << '\n';
              }
          },
          nullptr),
      own_runner(host, {.module_search = {module_dir()},
                        .registry_deny = nullptr,
                        .registry_delete = nullptr,
                        .sound_fail = nullptr}) {
    // Set before the panel loads, so records from the setup reach the runner as well.
    if (trace != nullptr) {
        runner = &own_runner;
    }
    std::string error;
    std::istringstream script("set 331 16384\nset 16 0x379\nselect 19\nframe 2\n");
    // The script runs only if the panel loaded, so `error` belongs to the step that failed.
    if (!own_runner.load_panel(demo_panel_path(), error) ||
        !own_runner.run(script, "setup", error)) {
        std::cerr << "benchmark: " << error << "\n";
        std::exit(1);
    }
}

const char* demo_panel_path() {
    return DEMO_PANEL;
}
const char* module_dir() {
    return MODULE_DIR;
}

void add_ratio(const std::string& figure, const std::string& baseline, double aim) {
    ratios().push_back({.figure = figure, .baseline = baseline, .aim = aim});
}

void add_aim_us(const std::string& figure, double aim_us) {
    aims().push_back({.figure = figure, .aim_us = aim_us});
}

int run_benchmarks(int argc, char** argv) {
    // Initialize removes the flags it knows from argv; what is left over is reported as
    // unrecognized and ends the program before any benchmark runs.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_summary(std::cout);
    benchmark::Shutdown();
    return 0;
}

} // namespace bench

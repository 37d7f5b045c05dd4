// Scenario scripts: the host's testing interface. One command a line, '#'
// starts a comment; the commands are the rows of scenario_commands.cpp
// (scenario_help() lists them, as the README does).
//
// GAUGE is a gauge's name as in its module's Linkage, or "module!gauge" (as
// the trace writes it where two modules' gauges on the panel share a name).
#pragma once

#include "host.h"
#include "panel.h"
#include "scenario_commands.h"

#include <deque>
#include <functional>
#include <istream>
#include <string>
#include <vector>

namespace host {

// What a scenario needs from outside the core.
struct ScenarioEnvironment {
    std::vector<std::string> module_search; // directories searched for modules
    // The platform layer's registry refusal and key removal; null when the
    // build has none.
    std::function<bool(const std::string& what, std::string& error)> registry_deny;
    std::function<bool(const std::string& key, std::string& error)> registry_delete;
    // The sound library's failures (native_platform.h's sound_fail); null
    // when the build can't make them.
    std::function<bool(const std::string& op, int count, const std::string& path,
                       std::string& error)>
        sound_fail;
    // Whether a gauge that can't be placed is an error (else a placeholder).
    bool strict = false;
    // The frontend serves the panel (the live panel's flights): a `panel`
    // line stands for it, and it counts as loaded.
    bool panel_served = false;
};

class ScenarioRunner {
  public:
    ScenarioRunner(Host& host, ScenarioEnvironment environment);

    // Places every gauge of a panel file; false with a message naming the
    // file and line.
    bool load_panel(const std::string& path, std::string& error);

    // Runs a script; stops at the first error or failed expectation, which is
    // returned as "FILE:LINE: message". Each line is start_line, then the
    // frames it runs.
    bool run(std::istream& script, const std::string& name, std::string& error);

    // Runs one line's command, but not the frames it runs after it
    // (scenario_frames(line) says how many: run() runs them at once, the
    // live panel owes them to its ticks). False with the error alone, which
    // run() prefixes with the file and line.
    bool start_line(const std::string& text, ScenarioLine& line, std::string& error);

    // Every record is passed here first (the runner keeps them for expect).
    void record(const TraceRecord& record);
    // Keeps only the newest `limit` records from now on (0: every one), so
    // that a run of no set length holds a bounded trace; an expectation then
    // finds nothing among those let go.
    void keep_records(size_t limit) { record_limit_ = limit; }

  private:
    friend struct ScenarioHandlers; // the commands' handlers (scenario_commands.cpp)

    bool expect(const std::vector<std::string>& words, std::string& error);
    bool gauge_index(const std::string& name, size_t& index, std::string& error) const;

    Host& host_;
    ScenarioEnvironment environment_;
    std::string panel_path_; // the panel loaded, if any
    std::string script_dir_; // the folder of the script running, for `panel` lines
    std::deque<TraceRecord> records_;
    std::deque<bool> matched_;
    size_t record_limit_ = 0;
    uint64_t records_dropped_ = 0;
};

// A word as a scenario line writes it: as it is, or quoted when it holds
// spaces, quotes, backslashes or '#' ("Gear lever" in quotes);
// split_words reads it back.
std::string scenario_word(const std::string& word);
// Words as a script line writes them, each a scenario_word.
std::string scenario_line(const std::vector<std::string>& words);

// Splits a script line into words: spaces separate, double quotes group
// (with \" and \\ escapes), '#' outside quotes ends the line. False on an
// unterminated quote.
bool split_words(const std::string& line, std::vector<std::string>& words);

// Whether a trace value matches a written expectation. Numbers compare by
// value, rounded to as many decimals as the expectation writes (angle=45.00
// matches 44.9999999); 0x-hex integers are accepted; true/false for booleans.
bool value_matches(const TraceValue& actual, const std::string& expected);

} // namespace host

// Scenario scripts: the host's testing interface. One command a line, '#'
// starts a comment:
//
//   panel PATH                        place a panel's gauges (path relative to the script)
//   set TOKEN VALUE                   host variable; VALUE a float, or 0x-hex
//   frame [N]                         run N frames (default 1)
//   click GAUGE X Y [right] [hold N]  click at root-bitmap pixel X,Y; hold N frames
//   click GAUGE X Y [right] hold      ... and hold until `release` (frames run meanwhile)
//   release                           let go of a held button
//   hover GAUGE X Y                   one "mouse" record: the cursor and help id there
//   fail KEY on|off                   host failure key
//   select ID                         radio digit selection id (0 = none)
//   digit +|-                         the pilot's + or - on the selected digit
//   kill GAUGE / init GAUGE           kill routine / install and initialize again
//   registry deny create|open|set|none   make the stand-in registry refuse (native builds)
//   registry delete KEY               remove KEY below HKEY_CURRENT_USER (Windows builds)
//   sound fail load|play on|off|N [PATH]  make the sound library's loads or plays fail:
//                                     every one (on), none (off) or the next N; only
//                                     those of PATH (as the module passes it) if given
//   print GAUGE [PATH]                one "state" record for the element
//   expect TYPE key=value ...         the oldest unmatched record of TYPE (and of the
//                                     gauge and path given) carries these values
//   expect none TYPE [key=value ...]  no unmatched record of TYPE with these values
//
// GAUGE is a gauge's name as in its module's Linkage, or "module!gauge" (as
// the trace writes it where two modules' gauges on the panel share a name).
#pragma once

#include "host.h"
#include "panel.h"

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
};

class ScenarioRunner {
  public:
    ScenarioRunner(Host& host, ScenarioEnvironment environment);

    // Places every gauge of a panel file; false with a message naming the
    // file and line.
    bool load_panel(const std::string& path, std::string& error);

    // Runs a script; stops at the first error or failed expectation, which is
    // returned as "FILE:LINE: message".
    bool run(std::istream& script, const std::string& name, std::string& error);

    // Every record is passed here first (the runner keeps them for expect).
    void record(const TraceRecord& record);
    // Keeps only the newest `limit` records from now on (0: every one), so
    // that a run of no set length holds a bounded trace; an expectation then
    // finds nothing among those let go.
    void keep_records(size_t limit) { record_limit_ = limit; }

  private:
    bool execute(const std::vector<std::string>& words, const std::string& script_dir,
                 std::string& error);
    bool expect(const std::vector<std::string>& words, std::string& error);
    bool gauge_index(const std::string& name, size_t& index, std::string& error) const;

    Host& host_;
    ScenarioEnvironment environment_;
    std::string panel_path_; // the panel loaded, if any
    std::deque<TraceRecord> records_;
    std::deque<bool> matched_;
    size_t record_limit_ = 0;
    uint64_t records_dropped_ = 0;
};

// A word as a scenario line writes it: as it is, or quoted when it holds
// spaces, quotes, backslashes or '#' ("Gear lever" in quotes);
// split_words reads it back.
std::string scenario_word(const std::string& word);

// Splits a script line into words: spaces separate, double quotes group
// (with \" and \\ escapes), '#' outside quotes ends the line. False on an
// unterminated quote.
bool split_words(const std::string& line, std::vector<std::string>& words);

// Whether a trace value matches a written expectation. Numbers compare by
// value, rounded to as many decimals as the expectation writes (angle=45.00
// matches 44.9999999); 0x-hex integers are accepted; true/false for booleans.
bool value_matches(const TraceValue& actual, const std::string& expected);

} // namespace host

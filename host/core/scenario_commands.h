// The scenario language's commands, one row each in scenario_commands.cpp:
// the one list that `gaugehost run` and `test`, the live panel's flights,
// the scenario fuzz target and the help text read. A command is its row, its
// argument reader and its handler; the README's table of commands is checked
// against the rows' forms by a test.
#pragma once

#include "host.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace host {

class ScenarioRunner;
struct ScenarioCommand;

// A script line as its command's reader took it: what the handler acts on.
struct ScenarioLine {
    const ScenarioCommand* command = nullptr; // null for a line of no words
    std::vector<std::string> words;           // the command first
    int64_t numbers[2] = {};                  // the integers read: TOKEN, KEY, ID, N; X and Y
    double value = 0.0;                       // set's VALUE
    MouseButton button = MouseButton::left;   // click's button
    int64_t hold = 0;                         // click's hold: frames, or Host::hold_until_release
    bool pulled = false;                      // click's first frame held was pulled forward
};

// One form of a command, as the help and the README write it.
struct ScenarioForm {
    const char* usage;   // "frame [N]"
    const char* summary; // "run N frames (default 1)"
};

// A command of the language.
struct ScenarioCommand {
    const char* name;
    ScenarioForm forms[2]; // the second {nullptr, nullptr} when it has one form
    bool needs_panel;      // refused while no panel is loaded
    // Whether a live session writes the line into its recording (frames,
    // panel lines and expectations it leaves out: it counts frames itself).
    bool session_line;
    // Reads the line's words into `line` with the language's one integer
    // reader (numbers.h); false with the usage error.
    bool (*read)(ScenarioLine& line, std::string& error);
    // The frames the line runs after its handler; nullptr: none.
    int64_t (*frames)(const ScenarioLine& line);
    // Does what the line says; nullptr: nothing but its frames.
    bool (*run)(ScenarioRunner& runner, const ScenarioLine& line, std::string& error);
};

// Every command, in the order the help lists them.
std::span<const ScenarioCommand> scenario_commands();

// Splits a line into words (split_words) and finds its command; false with
// the error (an unterminated quote, an unknown command). A line of no words
// is no error: `line.command` is null.
bool parse_scenario_line(const std::string& text, ScenarioLine& line, std::string& error);

// Reads a line whole, as a script would run it but with no host: parsed, and
// its arguments read. False with the error.
bool read_scenario_line(const std::string& text, ScenarioLine& line, std::string& error);

// The frames a line read runs after its handler (0 for a line of no words).
int64_t scenario_frames(const ScenarioLine& line);

// The commands' forms for a help text: one a line, the summaries in a column
// and wrapped to 80 characters.
std::string scenario_help();

} // namespace host

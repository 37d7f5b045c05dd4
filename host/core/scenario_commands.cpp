/*
 * Defines the script language as a table of commands, with the parsing, checking, execution and
 * help text that work from it. parse_scenario_line() splits a line and finds its row; the row's
 * reader checks the form and stores the values in the ScenarioLine; the row's handler then acts on
 * the host through the runner; and scenario_frames() asks the row how many frames should follow.
 * The handlers rely on the reader having accepted the line, so that order must be kept. They are
 * static members of ScenarioHandlers, which the runner befriends so that they can use its private
 * members.
 */
#include "scenario_commands.h"

#include "help_texts.h"
#include "numbers.h"
#include "scenario.h"

#include <filesystem>

namespace host {

namespace {

// The most frames one `frame` line runs, and one click holds for.
constexpr int64_t frame_limit = 10000000;
// It has to fit an int, to which the click handler narrows the hold.
constexpr int64_t hold_limit = 1000000;

// Returning false lets a reader end in `check || usage(...)`: the message is written only when the
// check fails, and the reader's result is then false.
bool usage(const char* form, std::string& error) {
    error = std::string("expected: ") + form;
    return false;
}

// Words 2 and 3 as a pixel X and Y.
bool read_point(ScenarioLine& line) {
    // The limits are those of int32_t, so the handlers' casts lose nothing. Both callers test the
    // word count first, as words[3] must exist.
    return read_integer(line.words[2], INT32_MIN, INT32_MAX, line.numbers[0]) &&
           read_integer(line.words[3], INT32_MIN, INT32_MAX, line.numbers[1]);
}

// The readers: each checks its command's form and takes its values.

bool read_path(ScenarioLine& line, std::string& error) {
    return line.words.size() == 2 || usage("panel PATH", error);
}

bool read_set(ScenarioLine& line, std::string& error) {
    const auto& w = line.words;
    // A token of 0 is refused, and the upper limit is that of uint32_t, to which the handler
    // casts.
    return (w.size() == 3 && read_integer(w[1], 1, UINT32_MAX, line.numbers[0]) &&
            read_number(w[2], line.value)) ||
           usage("set TOKEN VALUE (TOKEN a positive number, VALUE a float or 0x-hex)", error);
}

bool read_frame(ScenarioLine& line, std::string& error) {
    const auto& w = line.words;
    // Stands when N is left out. `frame 0` is accepted and runs nothing.
    line.numbers[0] = 1;
    return w.size() == 1 ||
           (w.size() == 2 && read_integer(w[1], 0, frame_limit, line.numbers[0])) ||
           usage("frame [N] (N from 0 to 10000000)", error);
}

// `pulled` says that the hold's first frame is one the live panel pulled
// forward to draw the press (a recorded session writes it): it runs, but is
// not counted toward the repeat's delay. It needs a hold of a frame or more
// (`hold 0` is a plain click, which has no first frame held).
bool read_click(ScenarioLine& line, std::string& error) {
    const auto& w = line.words;
    const char* form = "click GAUGE X Y [right] [pulled] [hold [N]]";
    if (w.size() < 4) {
        return usage(form, error);
    }
    if (!read_point(line)) {
        return usage("click GAUGE X Y [right] [pulled] [hold [N]] (X, Y whole pixels)", error);
    }
    // The options may come in any order, but a `hold` without a count must be the last word. In
    // `hold right` the next word is no number and `hold` is not last, so the line is refused,
    // while `right hold` is read.
    for (size_t i = 4; i < w.size(); ++i) {
        if (w[i] == "right") {
            line.button = MouseButton::right;
        } else if (w[i] == "pulled") {
            line.pulled = true;
        } else if (w[i] == "hold" && i + 1 < w.size() &&
                   read_integer(w[i + 1], 0, hold_limit, line.hold)) {
            // Steps over the count, which the next turn would otherwise refuse as an unknown
            // option.
            ++i;
        } else if (w[i] == "hold" && i + 1 == w.size()) {
            line.hold = Host::hold_until_release; // the button stays down until `release`
        } else {
            return usage(form, error);
        }
    }
    return !line.pulled || line.hold != 0 ||
           usage("click GAUGE X Y [right] pulled hold [N] (pulled says how a hold began; N from 1)",
                 error);
}

bool read_nothing(ScenarioLine& line, std::string& error) {
    // The message comes from the row itself, so the reader can serve any command of a single word.
    // It needs line.command, which parse_scenario_line has set by then.
    return line.words.size() == 1 || usage(line.command->forms[0].usage, error);
}

bool read_gauge(ScenarioLine& line, std::string& error) {
    // Shared by `kill` and `init`. Whether there is such a gauge is only found out when the
    // handler looks it up.
    return line.words.size() == 2 || usage(line.command->forms[0].usage, error);
}

bool read_hover(ScenarioLine& line, std::string& error) {
    return (line.words.size() == 4 && read_point(line)) || usage("hover GAUGE X Y", error);
}

bool read_fail(ScenarioLine& line, std::string& error) {
    const auto& w = line.words;
    // The handler tests for "on" alone and takes anything else as off, so a misspelt word has to
    // be stopped here.
    return (w.size() == 3 && read_integer(w[1], 1, UINT32_MAX, line.numbers[0]) &&
            (w[2] == "on" || w[2] == "off")) ||
           usage("fail KEY on|off", error);
}

bool read_select(ScenarioLine& line, std::string& error) {
    // The whole range of int32_t is accepted, negative ids included, and the handler casts to that
    // type.
    return (line.words.size() == 2 &&
            read_integer(line.words[1], INT32_MIN, INT32_MAX, line.numbers[0])) ||
           usage("select ID", error);
}

bool read_digit(ScenarioLine& line, std::string& error) {
    const auto& w = line.words;
    return (w.size() == 2 && (w[1] == "+" || w[1] == "-")) || usage("digit +|-", error);
}

bool read_registry(ScenarioLine& line, std::string& error) {
    const auto& w = line.words;
    // A `deny` with an unknown action leaves this false and is no `delete` either, so it ends in
    // the usage message. The handler can therefore take any line that is not `deny` for a
    // `delete`.
    const bool deny = w.size() == 3 && w[1] == "deny" &&
                      (w[2] == "create" || w[2] == "open" || w[2] == "set" || w[2] == "none");
    return deny || (w.size() == 3 && w[1] == "delete") ||
           usage("registry deny create|open|set|none, or registry delete KEY", error);
}

// The count of failures to make: -1 every one (on), 0 none (off), else N.
bool read_sound(ScenarioLine& line, std::string& error) {
    const auto& w = line.words;
    const char* form = "sound fail load|play on|off|N [PATH]";
    if ((w.size() != 4 && w.size() != 5) || w[1] != "fail" || (w[2] != "load" && w[2] != "play")) {
        return usage(form, error);
    }
    // For `sound fail load 3` this stores 0 first and read_integer then puts 3 in its place. A
    // written count of 0 is refused, as `off` is the word for it.
    line.numbers[0] = w[3] == "on" ? -1 : 0;
    return w[3] == "on" || w[3] == "off" || read_integer(w[3], 1, INT32_MAX, line.numbers[0]) ||
           usage(form, error);
}

bool read_print(ScenarioLine& line, std::string& error) {
    return (line.words.size() >= 2 && line.words.size() <= 3) || usage("print GAUGE [PATH]", error);
}

// The values are read against the trace's records when the line runs.
bool read_expect(ScenarioLine& line, std::string& error) {
    const auto& w = line.words;
    const bool none = w.size() >= 2 && w[1] == "none";
    // A bare `expect` has one word and a bare `expect none` two, and both are refused, so
    // ScenarioRunner::expect can index the type without a check of its own.
    if (w.size() <= (none ? 2u : 1u)) {
        error = "expected: expect TYPE key=value ... or expect none TYPE [gauge=G] [path=P]";
        return false;
    }
    return true;
}

// The frames a line runs.

int64_t frame_count(const ScenarioLine& line) {
    return line.numbers[0];
}

// A click held for N frames runs them; one held until `release` runs none.
int64_t hold_frames(const ScenarioLine& line) {
    // The value for "until release" is negative, so the floor of 0 turns it into no frames, while
    // a count such as 3 passes unchanged.
    return std::max<int64_t>(line.hold, 0);
}

} // namespace

// The handlers, with the runner's insides at hand.
struct ScenarioHandlers {
    // The path is relative to the script's folder; a panel the frontend
    // serves stands for any panel line.
    static bool panel(ScenarioRunner& r, const ScenarioLine& line, std::string& error) {
        if (r.environment_.panel_served) {
            return true;
        }
        // With the script flights/a.txt, `panel ../p/b.cfg` gives flights/../p/b.cfg, which is
        // normalized to p/b.cfg by its text alone, without a look at the disk. An absolute path in
        // the line replaces the script's folder. The folder is set by run(), so a line started
        // without it has its path taken as written.
        const std::filesystem::path path = std::filesystem::path(r.script_dir_) / line.words[1];
        return r.load_panel(path.lexically_normal().string(), error);
    }

    static bool set(ScenarioRunner& r, const ScenarioLine& line, std::string&) {
        r.host_.tokens().set(static_cast<uint32_t>(line.numbers[0]), line.value);
        return true;
    }

    static bool click(ScenarioRunner& r, const ScenarioLine& line, std::string& error) {
        size_t index = 0;
        if (!r.gauge_index(line.words[1], index, error)) {
            return false;
        }
        // Only the press is made here; the frames of the hold are left to the caller of
        // start_line. The casts are exact because read_click has kept the values within range.
        r.host_.click(index, static_cast<int32_t>(line.numbers[0]),
                      static_cast<int32_t>(line.numbers[1]), line.button,
                      static_cast<int>(line.hold), line.pulled);
        return true;
    }

    static bool release(ScenarioRunner& r, const ScenarioLine&, std::string&) {
        r.host_.release();
        return true;
    }

    static bool hover(ScenarioRunner& r, const ScenarioLine& line, std::string& error) {
        size_t index = 0;
        if (!r.gauge_index(line.words[1], index, error)) {
            return false;
        }
        const int64_t x = line.numbers[0], y = line.numbers[1];
        const MouseHit under = r.host_.hit(index, static_cast<int32_t>(x), static_cast<int32_t>(y));
        // The braces widen the two ids to int64_t, the integer alternative of a trace value, and
        // would not compile if the conversion could lose anything.
        r.host_.emit(TraceRecord{.frame = 0, .type = "mouse", .fields = {}}
                         .add("gauge", r.host_.gauges()[index].trace_name)
                         .add("x", x)
                         .add("y", y)
                         .add("cursor", int64_t{under.cursor})
                         .add("help_id", int64_t{under.help_id})
                         .add("help", help_text(under.help_id)));
        return true;
    }

    static bool fail(ScenarioRunner& r, const ScenarioLine& line, std::string&) {
        r.host_.set_failure(static_cast<uint32_t>(line.numbers[0]), line.words[2] == "on");
        return true;
    }

    static bool select(ScenarioRunner& r, const ScenarioLine& line, std::string&) {
        r.host_.select(static_cast<int32_t>(line.numbers[0]));
        return true;
    }

    static bool digit(ScenarioRunner& r, const ScenarioLine& line, std::string& error) {
        // A step the host refuses becomes an error, so that the script stops at this line and does
        // not run on with a digit that was not stepped.
        if (!r.host_.step_selected_digit(line.words[1] == "+" ? 1 : -1)) {
            error = "selection " + std::to_string(r.host_.selection()) + " has no digit to step";
            return false;
        }
        return true;
    }

    // kill and init: a routine of the host on the gauge named.
    template <void (Host::*action)(size_t)>
    static bool on_gauge(ScenarioRunner& r, const ScenarioLine& line, std::string& error) {
        // The routine is a template argument and not a parameter, so that each use is a plain
        // function that fits the `run` pointer of a row.
        size_t index = 0;
        if (!r.gauge_index(line.words[1], index, error)) {
            return false;
        }
        (r.host_.*action)(index);
        return true;
    }

    static bool registry(ScenarioRunner& r, const ScenarioLine& line, std::string& error) {
        const bool deny = line.words[1] == "deny";
        const auto& action = deny ? r.environment_.registry_deny : r.environment_.registry_delete;
        // An empty std::function stands for what the build can't do. Calling one would throw
        // std::bad_function_call, so it is tested first and the script gets a message with its
        // line instead.
        if (!action) {
            error = "registry " + line.words[1] + " is not supported by this build (" +
                    (deny ? "it needs the stand-in registry" : "it needs the system's registry") +
                    ")";
            return false;
        }
        return action(line.words[2], error);
    }

    static bool sound(ScenarioRunner& r, const ScenarioLine& line, std::string& error) {
        if (!r.environment_.sound_fail) {
            error =
                "sound fail is not supported by this build (it needs the stand-in sound library)";
            return false;
        }
        const auto& w = line.words;
        // The count fits an int: read_sound stores -1, 0 or a number up to INT32_MAX.
        return r.environment_.sound_fail(w[2], static_cast<int>(line.numbers[0]),
                                         w.size() == 5 ? w[4] : "", error);
    }

    static bool print(ScenarioRunner& r, const ScenarioLine& line, std::string& error) {
        size_t index = 0;
        if (!r.gauge_index(line.words[1], index, error)) {
            return false;
        }
        const std::string path = line.words.size() == 3 ? line.words[2] : "";
        const ElementState* state = r.host_.element(index, path);
        // A null state can mean a wrong path or a gauge that is not installed, so the message
        // looks at `alive` to tell the reader of the script which to suspect.
        if (state == nullptr) {
            error = "gauge \"" + line.words[1] + "\" has no element at path \"" + path + "\"" +
                    (r.host_.gauges()[index].alive ? "" : " (the gauge is not installed)");
            return false;
        }
        r.host_.emit(r.host_.state_record(index, *state));
        return true;
    }

    static bool expect(ScenarioRunner& r, const ScenarioLine& line, std::string& error) {
        // The words are passed whole, the command included, as expect() looks for the type at
        // index 1, or at 2 after `none`.
        return r.expect(line.words, error);
    }
};

namespace {

// The language. A command is one row here, its reader above and its handler
// in ScenarioHandlers; the README's table lists the same forms.
constexpr ScenarioCommand commands[] = {
    {.name = "panel",
     .forms = {{"panel PATH", "place a panel's gauges (path relative to the script)"}, {}},
     .needs_panel = false,
     .session_line = false,
     .read = read_path,
     .frames = nullptr,
     .run = ScenarioHandlers::panel},
    {.name = "set",
     .forms = {{"set TOKEN VALUE", "host variable; VALUE is a float, or 0x-hex"}, {}},
     .needs_panel = false,
     .session_line = true,
     .read = read_set,
     .frames = nullptr,
     .run = ScenarioHandlers::set},
    {.name = "frame",
     .forms = {{"frame [N]", "run N frames (default 1)"}, {}},
     .needs_panel = false,
     .session_line = false,
     .read = read_frame,
     .frames = frame_count,
     .run = nullptr},
    {.name = "click",
     .forms = {{"click GAUGE X Y [right] [pulled] [hold N]",
                "click at root-bitmap pixel X,Y; hold the button N frames (pulled: the first, "
                "drawn at once after a live press, is not counted toward the repeat's delay)"},
               {"click GAUGE X Y [right] [pulled] hold",
                "... and hold it until `release` (the frames between run)"}},
     .needs_panel = true,
     .session_line = true,
     .read = read_click,
     .frames = hold_frames,
     .run = ScenarioHandlers::click},
    {.name = "release",
     .forms = {{"release", "let go of a held button"}, {}},
     .needs_panel = true,
     .session_line = true,
     .read = read_nothing,
     .frames = nullptr,
     .run = ScenarioHandlers::release},
    {.name = "hover",
     .forms = {{"hover GAUGE X Y", "one \"mouse\" record: the cursor and help id there"}, {}},
     .needs_panel = true,
     .session_line = true,
     .read = read_hover,
     .frames = nullptr,
     .run = ScenarioHandlers::hover},
    {.name = "fail",
     .forms = {{"fail KEY on|off", "host failure key"}, {}},
     .needs_panel = false,
     .session_line = true,
     .read = read_fail,
     .frames = nullptr,
     .run = ScenarioHandlers::fail},
    {.name = "select",
     .forms = {{"select ID", "radio digit selection id (0 = none)"}, {}},
     .needs_panel = false,
     .session_line = true,
     .read = read_select,
     .frames = nullptr,
     .run = ScenarioHandlers::select},
    {.name = "digit",
     .forms = {{"digit +|-", "the pilot's + or - on the selected digit"}, {}},
     .needs_panel = true,
     .session_line = true,
     .read = read_digit,
     .frames = nullptr,
     .run = ScenarioHandlers::digit},
    {.name = "kill",
     .forms = {{"kill GAUGE", "run the gauge's kill routine"}, {}},
     .needs_panel = true,
     .session_line = true,
     .read = read_gauge,
     .frames = nullptr,
     .run = ScenarioHandlers::on_gauge<&Host::kill>},
    {.name = "init",
     .forms = {{"init GAUGE", "install and initialize it again"}, {}},
     .needs_panel = true,
     .session_line = true,
     .read = read_gauge,
     .frames = nullptr,
     .run = ScenarioHandlers::on_gauge<&Host::reinitialize>},
    {.name = "registry",
     .forms = {{"registry deny create|open|set|none",
                "make the stand-in registry refuse (gaugehost)"},
               {"registry delete KEY", "remove KEY below HKEY_CURRENT_USER (gaugehost-driver)"}},
     .needs_panel = false,
     .session_line = true,
     .read = read_registry,
     .frames = nullptr,
     .run = ScenarioHandlers::registry},
    {.name = "sound",
     .forms = {{"sound fail load|play on|off|N [PATH]",
                "make the stand-in sound library's loads or plays fail: every one (on), none "
                "(off) or the next N; with PATH only those of that sound"},
               {}},
     .needs_panel = false,
     .session_line = true,
     .read = read_sound,
     .frames = nullptr,
     .run = ScenarioHandlers::sound},
    {.name = "print",
     .forms = {{"print GAUGE [PATH]", "one \"state\" record for the element"}, {}},
     .needs_panel = true,
     .session_line = true,
     .read = read_print,
     .frames = nullptr,
     .run = ScenarioHandlers::print},
    {.name = "expect",
     .forms = {{"expect TYPE key=value ...",
                "the oldest unmatched record of TYPE carries these values"},
               {"expect none TYPE [key=value ...]",
                "no unmatched record of TYPE with these values is pending"}},
     .needs_panel = false,
     .session_line = false,
     .read = read_expect,
     .frames = nullptr,
     .run = ScenarioHandlers::expect},
};

} // namespace

std::span<const ScenarioCommand> scenario_commands() {
    // The span points at a constant array that lasts as long as the program, so a caller may keep
    // it, or a pointer to a row.
    return commands;
}

bool parse_scenario_line(const std::string& text, ScenarioLine& line, std::string& error) {
    // run() uses one ScenarioLine for the whole script. Without this reset the `right` or `hold`
    // of one click would carry over to the next.
    line = ScenarioLine{};
    if (!split_words(text, line.words)) {
        error = "unterminated quote";
        return false;
    }
    if (line.words.empty()) {
        // True with a null `command`, which callers must test for before they use the row.
        return true;
    }
    for (const ScenarioCommand& command : commands) {
        if (line.words[0] == command.name) {
            // The name has to match in full and in case. The arguments are not looked at yet; the
            // pointer leads into the constant table, so it stays valid in copies of the line.
            line.command = &command;
            return true;
        }
    }
    error = "unknown command '" + line.words[0] + "' (";
    for (const ScenarioCommand& command : commands) {
        // The first row is known by its address and gets no comma before it.
        error += std::string(&command == commands ? "" : ", ") + command.name;
    }
    error += ")";
    return false;
}

// Checks a line in full without a host, as no handler is run. start_line takes the same two steps
// apart to ask for a panel between them, so there a missing panel is reported before a bad
// argument.
bool read_scenario_line(const std::string& text, ScenarioLine& line, std::string& error) {
    return parse_scenario_line(text, line, error) &&
           (line.command == nullptr || line.command->read(line, error));
}

int64_t scenario_frames(const ScenarioLine& line) {
    // The count comes from values the reader stored, so the line must have been read first. `frame
    // 5` gives 5 and `click G 1 2 hold 3` gives 3; `set 1 2` gives 0, as its row has no count
    // function.
    return line.command != nullptr && line.command->frames != nullptr ? line.command->frames(line)
                                                                      : 0;
}

// A usage column of 34 characters (a longer usage has its summary on the
// next line), the summary wrapped at word boundaries within 80.
std::string scenario_help() {
    constexpr size_t column = 34, width = 80;
    const std::string indent(column, ' ');
    std::string help;
    for (const ScenarioCommand& command : commands) {
        for (const ScenarioForm& form : command.forms) {
            // A command with one form fills the second place with {}, whose usage is null.
            if (form.usage == nullptr) {
                continue;
            }
            std::string line = form.usage;
            // At least two spaces must part the usage from its summary, so one of up to 32
            // characters shares the line: `frame [N]` has 9 and gets 25 spaces. A longer one is
            // followed by a new line, indented to the same column.
            line +=
                line.size() + 2 <= column ? std::string(column - line.size(), ' ') : "\n" + indent;
            // Right for both cases above, as the padding and the indent each end at this column.
            size_t filled = column;
            const std::string summary = form.summary;
            for (size_t at = 0; at < summary.size();) {
                const size_t space = summary.find(' ', at);
                // At the last word `space` is npos, and substr cuts the huge length down to what
                // is left.
                const std::string word = summary.substr(at, space - at);
                // `filled > column` says that the line already holds a word, so a word too long
                // for any line is written where it is and leaves no blank line before it. With 76
                // columns filled, a word of 3 letters ends at 80 and stays, while one of 4 would
                // end at 81 and moves down.
                if (filled > column && filled + 1 + word.size() > width) {
                    line += "\n" + indent;
                    filled = column;
                } else if (filled > column) {
                    line += ' ';
                    ++filled;
                }
                line += word;
                filled += word.size();
                at = space == std::string::npos ? summary.size() : space + 1;
            }
            help += line + "\n";
        }
    }
    return help;
}

} // namespace host

/*
 * Runs scenario scripts against a host and checks the trace the host writes. run() takes the
 * script line by line: start_line() parses a line, checks for a panel, reads the arguments and
 * calls the command's handler, and run() then steps the host through the frames the line asks for.
 * The records passed to record() queue up with a matched mark beside them, and expect() consumes
 * them from the oldest on. The free functions split and quote words and compare trace values with
 * written ones.
 */
#include "scenario.h"

#include "numbers.h"
#include "placement.h"

#include <cmath>
#include <filesystem>

namespace host {

namespace {

// Decimals written after the point of a plain decimal number (0 for integers).
int decimals_of(const std::string& text) {
    // "45.00" has its point at index 2 of 5 characters, so it has 5 - 2 - 1 = 2 decimals; "45."
    // has 0. A text with no point, or with an exponent, gives -1, and value_matches then asks for
    // equality.
    const auto point = text.find('.');
    if (point == std::string::npos || text.find_first_of("eE") != std::string::npos) {
        return -1; // compare exactly
    }
    return static_cast<int>(text.size() - point - 1);
}

} // namespace

bool split_words(const std::string& line, std::vector<std::string>& words) {
    words.clear();
    std::string word;
    // `in_word` is kept apart from `word` being empty, so that "" yields an empty word and not
    // nothing. Quotes may also open inside a word: a"b c"d is the one word ab cd.
    bool in_word = false, quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // A backslash that ends the line has nothing to escape: it is kept as it is, the quote
            // stays open and the line is refused below. Outside quotes a backslash is an ordinary
            // character.
            if (c == '\\' && i + 1 < line.size()) {
                word += line[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == '"') {
            quoted = in_word = true;
        } else if (c == '#') {
            break;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            if (in_word) {
                words.push_back(word);
                word.clear();
                in_word = false;
            }
        } else {
            word += c;
            in_word = true;
        }
    }
    if (quoted) {
        return false;
    }
    if (in_word) {
        words.push_back(word);
    }
    return true;
}

std::string scenario_word(const std::string& word) {
    if (!word.empty() && word.find_first_of(" \t\"\\#") == std::string::npos) {
        return word;
    }
    std::string quoted = "\"";
    for (const char c : word) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

std::string scenario_line(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) {
        // scenario_word never returns an empty text, so `line` is empty only before the first
        // word, even when that word is itself empty.
        line += (line.empty() ? "" : " ") + scenario_word(word);
    }
    return line;
}

bool value_matches(const TraceValue& actual, const std::string& expected) {
    if (const auto* text = std::get_if<std::string>(&actual)) {
        return *text == expected;
    }
    if (const auto* flag = std::get_if<bool>(&actual)) {
        return expected == (*flag ? "true" : "false");
    }
    double want = 0.0;
    if (!read_number(expected, want)) {
        return false;
    }
    const double have = std::holds_alternative<int64_t>(actual)
                            ? static_cast<double>(std::get<int64_t>(actual))
                            : std::get<double>(actual);
    const int decimals = decimals_of(expected);
    if (decimals < 0 || !std::isfinite(have)) {
        return have == want;
    }
    // A double carries 17 significant digits: more decimals compare exactly
    // (and keep the scale finite).
    if (decimals > 17) {
        return have == want;
    }
    // For an expected 1.5 the scale is 10: an actual 1.46 becomes 14.6 and rounds to 15, which
    // matches, while 1.44 rounds to 14 and does not.
    const double scale = std::pow(10.0, decimals);
    return std::round(have * scale) == std::round(want * scale);
}

ScenarioRunner::ScenarioRunner(Host& host, ScenarioEnvironment environment)
    : host_(host), environment_(std::move(environment)) {}

void ScenarioRunner::record(const TraceRecord& record) {
    records_.push_back(record);
    // The two queues share their indexes, so whatever is pushed on or popped off one must be on
    // the other too. Past the limit the oldest record goes, matched or not.
    matched_.push_back(false);
    if (record_limit_ != 0 && records_.size() > record_limit_) {
        records_.pop_front();
        matched_.pop_front();
        ++records_dropped_;
    }
}

// A script's `panel` line naming the panel already loaded (as when gaugehost
// run is given the same one) changes nothing; any other panel is an error.
bool ScenarioRunner::load_panel(const std::string& path, std::string& error) {
    if (!panel_path_.empty()) {
        // equivalent() compares the files and not the spelling, so another path to the same file
        // passes. Given `ec`, it returns false instead of throwing when a file is missing, and the
        // error below follows.
        std::error_code ec;
        if (std::filesystem::equivalent(panel_path_, path, ec)) {
            return true;
        }
        error = "a panel is already loaded (" + panel_path_ + ")";
        return false;
    }
    ResolvedPanel resolved;
    std::vector<std::string> warnings;
    if (!resolve_panel(path, environment_.module_search, resolved, warnings, error)) {
        return false;
    }
    for (const std::string& warning : warnings) {
        host_.warn(warning);
    }
    if (!place_panel(host_, resolved, environment_.strict, error)) {
        return false;
    }
    // Set last, so that the check above never takes a panel that failed to resolve or to be placed
    // for the loaded one.
    panel_path_ = path;
    return true;
}

bool ScenarioRunner::run(std::istream& script, const std::string& name, std::string& error) {
    script_dir_ = std::filesystem::path(name).parent_path().string();
    std::string text;
    ScenarioLine line;
    for (int number = 1; std::getline(script, text); ++number) {
        if (!start_line(text, line, error)) {
            error = name + ":" + std::to_string(number) + ": " + error;
            return false;
        }
        // The frames come after the command has run, so a click's press is made before the frames
        // it is held for.
        for (int64_t i = 0, frames = scenario_frames(line); i < frames; ++i) {
            host_.frame();
        }
    }
    return true;
}

// The command is found, the panel checked for, the arguments read, then the
// handler runs.
bool ScenarioRunner::start_line(const std::string& text, ScenarioLine& line, std::string& error) {
    if (!parse_scenario_line(text, line, error)) {
        return false;
    }
    if (line.command == nullptr) {
        return true; // no words: a blank line or a comment
    }
    // Gauges already on the host count as a panel too, however they came there.
    if (line.command->needs_panel && !environment_.panel_served && panel_path_.empty() &&
        host_.gauges().empty()) {
        error = "no panel is loaded (start the script with 'panel PATH' or pass a panel)";
        return false;
    }
    // The reader comes first because the handlers use the words and numbers without checking them.
    // A row without a handler, such as `frame`, is done here: its frames are the caller's to run.
    return line.command->read(line, error) &&
           (line.command->run == nullptr || line.command->run(*this, line, error));
}

bool ScenarioRunner::gauge_index(const std::string& name, size_t& index, std::string& error) const {
    // A negative result covers a name that is unknown and one that several gauges share, so what
    // follows only works out which message fits.
    const int found = host_.find_gauge(name);
    if (found < 0) {
        error = "no gauge \"" + name + "\" on the panel";
        std::string choices;
        for (const PlacedGauge& g : host_.gauges()) {
            if (g.name == name) {
                choices += (choices.empty() ? "" : " or ") + g.trace_name;
            }
        }
        if (!choices.empty()) {
            error = "gauge \"" + name + "\" is ambiguous on the panel: name it " + choices;
            return false;
        }
        for (const Placeholder& p : host_.placeholders()) {
            // In a label without '!', find gives npos, npos + 1 wraps to 0 and the whole label is
            // compared. A label "mod!gauge" is also found as "gauge".
            if (p.label == name || p.label.substr(p.label.find('!') + 1) == name) {
                error = "gauge \"" + name + "\" is only a placeholder on the panel (" + p.why + ")";
                break;
            }
        }
        return false;
    }
    index = static_cast<size_t>(found);
    return true;
}

// Finds the oldest unmatched record of the type (and of the gauge and path,
// when the expectation names them) and checks the other values; the record is
// matched (consumed) whether or not they agree.
bool ScenarioRunner::expect(const std::vector<std::string>& w, std::string& error) {
    const bool none = w.size() >= 2 && w[1] == "none";
    const size_t type_at = none ? 2 : 1; // the reader saw that it is there
    const std::string& type = w[type_at];
    std::vector<std::pair<std::string, std::string>> wanted;
    for (size_t i = type_at + 1; i < w.size(); ++i) {
        const auto equals = w[i].find('=');
        if (equals == std::string::npos || equals == 0) {
            error = "expected key=value, got '" + w[i] + "'";
            return false;
        }
        wanted.emplace_back(w[i].substr(0, equals), w[i].substr(equals + 1));
        // A gauge is named in either form; the trace writes its trace name.
        const int gauge =
            wanted.back().first == "gauge" ? host_.find_gauge(wanted.back().second) : -1;
        if (gauge >= 0) {
            wanted.back().second = host_.gauges()[static_cast<size_t>(gauge)].trace_name;
        }
    }
    // `expect none` selects on every value given, `expect` on gauge and path.
    auto selected = [&](const TraceRecord& record) {
        // For a plain `expect` the other values take no part in the search: `expect state gauge=G
        // angle=5` takes the oldest unmatched state record of G, and an angle of 6 there fails the
        // line even if a later record has 5.
        for (const auto& [key, want] : wanted) {
            if (none || key == "gauge" || key == "path") {
                const TraceValue* have = record.find(key);
                if (have == nullptr || !value_matches(*have, want)) {
                    return false;
                }
            }
        }
        return true;
    };
    size_t found = records_.size();
    for (size_t i = 0; i < records_.size(); ++i) {
        if (!matched_[i] && records_[i].type == type && selected(records_[i])) {
            found = i;
            break;
        }
    }
    if (none) {
        if (found < records_.size()) {
            matched_[found] = true;
            error = "expected no such " + type + " record, got " + to_json_line(records_[found]);
            return false;
        }
        return true;
    }
    if (found == records_.size()) {
        error = "expected a " + type + " record, none has been written since the last one matched";
        if (records_dropped_ != 0) {
            error += " (among the last " + std::to_string(record_limit_) + " records kept)";
        }
        return false;
    }
    matched_[found] = true;
    const TraceRecord& record = records_[found];
    for (const auto& [key, want] : wanted) {
        // The frame number is a member of the record and not one of its fields, so it gets a value
        // of its own, which must live as long as `have` may point to it.
        const TraceValue frame_value = record.frame;
        const TraceValue* have = key == "frame" ? &frame_value : record.find(key);
        if (have == nullptr) {
            error = type + " record has no field '" + key + "': " + to_json_line(record);
            return false;
        }
        if (!value_matches(*have, want)) {
            error = "expected " + key + "=" + want + ", got " + key + "=" + to_json_value(*have) +
                    " in " + to_json_line(record);
            return false;
        }
    }
    return true;
}

} // namespace host

/*
 * Runs a test script against a Host, one command a line, and checks the trace it leaves. run
 * splits each line with split_words and hands the words to execute, which stops the script at the
 * first failure. record queues trace records, and expect searches that queue from the oldest and
 * marks what it has used, so a record satisfies one expectation at most. A panel has to be loaded,
 * or gauges be on the host, before the commands that work on gauges. records_ and matched_ run in
 * parallel and must change together.
 */
#include "scenario.h"

#include "help_texts.h"
#include "placement.h"

#include <charconv>
#include <cmath>
#include <filesystem>

namespace host {

namespace {

// Integers in decimal or 0x-hex, within 64 bits.
bool parse_integer(const std::string& text, int64_t& value) {
    // The sign is taken off by hand because it stands before the 0x: "-0x10" gives -16. A second
    // minus fails, as an unsigned from_chars takes none.
    const bool negative = !text.empty() && text[0] == '-';
    const std::string digits = negative ? text.substr(1) : text;
    // A bare "0x" is too short to count as hex, so it is read as decimal and fails at the 'x'.
    const bool hex =
        digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    const char* begin = digits.data() + (hex ? 2 : 0);
    const char* end = digits.data() + digits.size();
    uint64_t magnitude = 0;
    auto [ptr, ec] = std::from_chars(begin, end, magnitude, hex ? 16 : 10);
    // The whole word must be used up, so "12a" fails. The limit is the same for both signs, which
    // leaves out the lowest 64-bit value but makes the negation below unable to overflow. `value`
    // is written only on success.
    if (ec != std::errc() || ptr != end || begin == end || magnitude > uint64_t{INT64_MAX}) {
        return false;
    }
    value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

// Integers are tried first because from_chars for a double reads no 0x prefix. A decimal integer
// too large for 64 bits falls through and is read as a double.
bool parse_number(const std::string& text, double& value) {
    int64_t integer = 0;
    if (parse_integer(text, integer)) {
        value = static_cast<double>(integer);
        return true;
    }
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && !text.empty();
}

// Decimals written after the point of a plain decimal number (0 for integers).
int decimals_of(const std::string& text) {
    const auto point = text.find('.');
    // "12.50" gives 2 and "12." gives 0. A number without a point, or with an exponent, has no
    // count of decimals to round to.
    if (point == std::string::npos || text.find_first_of("eE") != std::string::npos) {
        return -1; // compare exactly
    }
    return static_cast<int>(text.size() - point - 1);
}

} // namespace

// `in_word` is kept apart from the word's text so that "" yields an empty word. Quotes may open in
// mid-word: gauge="a b" is the single word gauge=a b. A '#' outside quotes starts a comment even
// inside a word, so a#b gives a.
bool split_words(const std::string& line, std::vector<std::string>& words) {
    words.clear();
    std::string word;
    bool in_word = false, quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // A backslash escapes the next character inside quotes only. As the last character of
            // a line it is taken literally, and the quote is then still open.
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

// The reverse of split_words: a word that would be split, cut short or lost is quoted, and its
// quotes and backslashes are escaped. An empty word becomes "".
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

// The expected text sets the precision: numbers compare after rounding to the decimals it shows,
// and exactly when it shows none. Strings must be equal byte for byte, and a flag matches only the
// word true or false.
bool value_matches(const TraceValue& actual, const std::string& expected) {
    if (const auto* text = std::get_if<std::string>(&actual)) {
        return *text == expected;
    }
    if (const auto* flag = std::get_if<bool>(&actual)) {
        return expected == (*flag ? "true" : "false");
    }
    double want = 0.0;
    if (!parse_number(expected, want)) {
        return false;
    }
    const double have = std::holds_alternative<int64_t>(actual)
                            ? static_cast<double>(std::get<int64_t>(actual))
                            : std::get<double>(actual);
    const int decimals = decimals_of(expected);
    // Infinity can match the word inf here, while a NaN equals nothing, not even an expected nan.
    if (decimals < 0 || !std::isfinite(have)) {
        return have == want;
    }
    // A double carries 17 significant digits: more decimals compare exactly
    // (and keep the scale finite).
    if (decimals > 17) {
        return have == want;
    }
    // With "1.50" the scale is 100: 1.496 rounds to 150 and matches, 1.494 rounds to 149 and
    // doesn't.
    const double scale = std::pow(10.0, decimals);
    return std::round(have * scale) == std::round(want * scale);
}

ScenarioRunner::ScenarioRunner(Host& host, ScenarioEnvironment environment)
    : host_(host), environment_(std::move(environment)) {}

void ScenarioRunner::record(const TraceRecord& record) {
    records_.push_back(record);
    matched_.push_back(false);
    // A limit of 0 keeps every record. Otherwise the oldest goes, matched or not: with a limit of
    // 3, the fourth record pushes out the first. Both queues lose their front so that an index
    // still means the same record.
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
        std::error_code ec;
        // This compares the files on disk, so two spellings of one path count as the same panel.
        // With `ec` a path that doesn't exist gives false instead of an exception, and the error
        // below follows.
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
    // Set only after everything has worked, so a failed load doesn't count as a loaded panel.
    panel_path_ = path;
    return true;
}

bool ScenarioRunner::run(std::istream& script, const std::string& name, std::string& error) {
    // Panel paths in a script count from the script's own folder: for "tests/a.txt" that is
    // "tests". A bare file name gives an empty folder, which leaves such paths relative to the
    // working directory.
    const std::string dir = std::filesystem::path(name).parent_path().string();
    std::string line;
    std::vector<std::string> words;
    for (int number = 1; std::getline(script, line); ++number) {
        std::string why;
        if (!split_words(line, words)) {
            why = "unterminated quote";
        } else if (!words.empty() && !execute(words, dir, why)) {
        } else {
            continue;
        }
        error = name + ":" + std::to_string(number) + ": " + why;
        return false;
    }
    return true;
}

// A negative result from find_gauge covers unknown and ambiguous names alike, so the loops below
// only work out which message fits. Gauges that share the name are listed by their trace names,
// which tell them apart; next come the placeholders.
bool ScenarioRunner::gauge_index(const std::string& name, size_t& index, std::string& error) const {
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
            // A placeholder answers to its full label or to the part after the '!'. In a label
            // without one, find gives npos, and adding 1 wraps to 0, so the whole label is
            // compared.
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

// Each command checks its word count before it reads the words, and its number ranges before the
// casts to narrower types. Every branch returns, so the last lines are reached only by an unknown
// command.
bool ScenarioRunner::execute(const std::vector<std::string>& w, const std::string& dir,
                             std::string& error) {
    const std::string& command = w[0];
    const size_t n = w.size();
    auto usage = [&](const char* form) {
        error = std::string("expected: ") + form;
        return false;
    };
    int64_t a = 0, b = 0;
    size_t index = 0;
    if (command == "panel") {
        if (n != 2) {
            return usage("panel PATH");
        }
        // An absolute path replaces the folder when joined with '/', so it is used as given.
        const std::filesystem::path path = std::filesystem::path(dir) / w[1];
        return load_panel(path.lexically_normal().string(), error);
    }
    // The commands named here refer to no gauge on the panel, so a script may use them ahead of
    // its panel line, for example to set a token first. Gauges already on the host also satisfy
    // the test.
    if (command != "expect" && command != "set" && command != "fail" && command != "select" &&
        command != "registry" && command != "sound" && command != "frame" && panel_path_.empty() &&
        host_.gauges().empty()) {
        error = "no panel is loaded (start the script with 'panel PATH' or pass a panel)";
        return false;
    }
    if (command == "set") {
        double value = 0.0;
        if (n != 3 || !parse_integer(w[1], a) || a <= 0 || a > UINT32_MAX ||
            !parse_number(w[2], value)) {
            return usage("set TOKEN VALUE (TOKEN a positive number, VALUE a float or 0x-hex)");
        }
        host_.tokens().set(static_cast<uint32_t>(a), value);
        return true;
    }
    if (command == "frame") {
        if (n > 2 || (n == 2 && (!parse_integer(w[1], a) || a < 0 || a > 10000000))) {
            return usage("frame [N] (N from 0 to 10000000)");
        }
        // Without N one frame runs; "frame 0" is valid and runs none.
        for (int64_t i = 0, count = n == 2 ? a : 1; i < count; ++i) {
            host_.frame();
        }
        return true;
    }
    if (command == "click") {
        // The count is tested first so that w[1] exists. The return tells the two failures apart:
        // too few words show the usage, a bad name keeps the message from gauge_index.
        if (n < 4 || !gauge_index(w[1], index, error)) {
            return n < 4 ? usage("click GAUGE X Y [right] [hold [N]]") : false;
        }
        if (!parse_integer(w[2], a) || !parse_integer(w[3], b) || a < INT32_MIN || a > INT32_MAX ||
            b < INT32_MIN || b > INT32_MAX) {
            return usage("click GAUGE X Y [right] [hold [N]] (X, Y whole pixels)");
        }
        MouseButton button = MouseButton::left;
        int64_t hold = 0;
        for (size_t i = 4; i < n; ++i) {
            if (w[i] == "right") {
                // "hold 5" also takes the word after it, and a "hold" at the very end has no
                // count. "hold right" is neither and is refused, so right has to come before a
                // bare hold.
                button = MouseButton::right;
            } else if (w[i] == "hold" && i + 1 < n && parse_integer(w[i + 1], hold) && hold >= 0 &&
                       hold <= 1000000) {
                ++i;
            } else if (w[i] == "hold" && i + 1 == n) {
                hold = Host::hold_until_release; // the button stays down until `release`
            } else {
                return usage("click GAUGE X Y [right] [hold [N]]");
            }
        }
        host_.click(index, static_cast<int32_t>(a), static_cast<int32_t>(b), button,
                    static_cast<int>(hold));
        // The frames of a counted hold run as part of the click, so the next script line starts
        // after them.
        for (int64_t i = 0; i < hold; ++i) {
            host_.frame();
        }
        return true;
    }
    if (command == "release") {
        if (n != 1) {
            return usage("release");
        }
        host_.release();
        return true;
    }
    if (command == "hover") {
        if (n != 4 || !parse_integer(w[2], a) || !parse_integer(w[3], b) || a < INT32_MIN ||
            a > INT32_MAX || b < INT32_MIN || b > INT32_MAX) {
            return usage("hover GAUGE X Y");
        }
        if (!gauge_index(w[1], index, error)) {
            return false;
        }
        // The line succeeds whatever lies under the point; the answer is in the mouse record it
        // emits.
        const MouseHit under = host_.hit(index, static_cast<int32_t>(a), static_cast<int32_t>(b));
        host_.emit(TraceRecord{.frame = 0, .type = "mouse", .fields = {}}
                       .add("gauge", host_.gauges()[index].trace_name)
                       .add("x", a)
                       .add("y", b)
                       .add("cursor", int64_t{under.cursor})
                       .add("help_id", int64_t{under.help_id})
                       .add("help", help_text(under.help_id)));
        return true;
    }
    if (command == "fail") {
        if (n != 3 || !parse_integer(w[1], a) || a <= 0 || a > UINT32_MAX ||
            (w[2] != "on" && w[2] != "off")) {
            return usage("fail KEY on|off");
        }
        host_.set_failure(static_cast<uint32_t>(a), w[2] == "on");
        return true;
    }
    if (command == "select") {
        if (n != 2 || !parse_integer(w[1], a) || a < INT32_MIN || a > INT32_MAX) {
            return usage("select ID");
        }
        host_.select(static_cast<int32_t>(a));
        return true;
    }
    if (command == "digit") {
        if (n != 2 || (w[1] != "+" && w[1] != "-")) {
            return usage("digit +|-");
        }
        // The host may refuse, and the script then stops with the selection named, so a digit line
        // must follow a select that gives it something to step.
        if (!host_.step_selected_digit(w[1] == "+" ? 1 : -1)) {
            error = "selection " + std::to_string(host_.selection()) + " has no digit to step";
            return false;
        }
        return true;
    }
    if (command == "kill" || command == "init") {
        if (n != 2) {
            return usage(command == "kill" ? "kill GAUGE" : "init GAUGE");
        }
        if (!gauge_index(w[1], index, error)) {
            return false;
        }
        command == "kill" ? host_.kill(index) : host_.reinitialize(index);
        return true;
    }
    if (command == "registry") {
        const bool deny = n == 3 && w[1] == "deny" &&
                          (w[2] == "create" || w[2] == "open" || w[2] == "set" || w[2] == "none");
        if (!deny && (n != 3 || w[1] != "delete")) {
            return usage("registry deny create|open|set|none, or registry delete KEY");
        }
        // Each action is supplied by the environment and may be empty, so it is tested before the
        // call. Denying and deleting are separate: a build can offer one and refuse the other.
        const auto& action = deny ? environment_.registry_deny : environment_.registry_delete;
        if (!action) {
            error = "registry " + w[1] + " is not supported by this build (" +
                    (deny ? "it needs the stand-in registry" : "it needs the system's registry") +
                    ")";
            return false;
        }
        return action(w[2], error);
    }
    if (command == "sound") {
        const char* form = "sound fail load|play on|off|N [PATH]";
        if ((n != 4 && n != 5) || w[1] != "fail" || (w[2] != "load" && w[2] != "play")) {
            return usage(form);
        }
        // The count passed on is -1 for "on", 0 for "off" and otherwise N itself, from 1 up. The
        // -1 set here stays when the word is "on", since the parse is then skipped.
        int64_t count = -1;
        if (w[3] == "off") {
            count = 0;
        } else if (w[3] != "on" &&
                   (!parse_integer(w[3], count) || count < 1 || count > INT32_MAX)) {
            return usage(form);
        }
        if (!environment_.sound_fail) {
            error =
                "sound fail is not supported by this build (it needs the stand-in sound library)";
            return false;
        }
        return environment_.sound_fail(w[2], static_cast<int>(count), n == 5 ? w[4] : "", error);
    }
    if (command == "print") {
        if (n < 2 || n > 3) {
            return usage("print GAUGE [PATH]");
        }
        if (!gauge_index(w[1], index, error)) {
            return false;
        }
        const std::string path = n == 3 ? w[2] : "";
        const ElementState* state = host_.element(index, path);
        // The message adds that the gauge is not installed when it is no longer alive, as the path
        // itself may then be right.
        if (state == nullptr) {
            error = "gauge \"" + w[1] + "\" has no element at path \"" + path + "\"" +
                    (host_.gauges()[index].alive ? "" : " (the gauge is not installed)");
            return false;
        }
        host_.emit(host_.state_record(index, *state));
        return true;
    }
    if (command == "expect") {
        return expect(w, error);
    }
    error = "unknown command '" + command +
            "' (panel, set, frame, click, release, hover, fail, select, digit, kill, init, "
            "registry, sound, print, expect)";
    return false;
}

// Finds the oldest unmatched record of the type (and of the gauge and path,
// when the expectation names them) and checks the other values; the record is
// matched (consumed) whether or not they agree.
bool ScenarioRunner::expect(const std::vector<std::string>& w, std::string& error) {
    const bool none = w.size() >= 2 && w[1] == "none";
    // With "none" the record type moves one word to the right, and the key=value words after it.
    const size_t type_at = none ? 2 : 1;
    if (w.size() <= type_at) {
        error = "expected: expect TYPE key=value ... or expect none TYPE [gauge=G] [path=P]";
        return false;
    }
    const std::string& type = w[type_at];
    std::vector<std::pair<std::string, std::string>> wanted;
    for (size_t i = type_at + 1; i < w.size(); ++i) {
        // The split is at the first '=', so a value may hold more of them. "key=" expects an empty
        // value, and "=x" is refused for want of a key.
        const auto equals = w[i].find('=');
        if (equals == std::string::npos || equals == 0) {
            error = "expected key=value, got '" + w[i] + "'";
            return false;
        }
        wanted.emplace_back(w[i].substr(0, equals), w[i].substr(equals + 1));
        // A gauge is named in either form; the trace writes its trace name.
        const int gauge =
            wanted.back().first == "gauge" ? host_.find_gauge(wanted.back().second) : -1;
        // A name that find_gauge can't settle stays as written and is compared with the records in
        // that form.
        if (gauge >= 0) {
            wanted.back().second = host_.gauges()[static_cast<size_t>(gauge)].trace_name;
        }
    }
    // `expect none` selects on every value given, `expect` on gauge and path.
    auto selected = [&](const TraceRecord& record) {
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
    // The size of the queue stands for not found. Records passed over stay unmatched, so
    // expectations for different types or gauges need not follow the order of the trace.
    size_t found = records_.size();
    for (size_t i = 0; i < records_.size(); ++i) {
        if (!matched_[i] && records_[i].type == type && selected(records_[i])) {
            found = i;
            break;
        }
    }
    if (none) {
        if (found < records_.size()) {
            // The unwanted record is marked as used too, so a later expectation can't meet it
            // again.
            matched_[found] = true;
            error = "expected no such " + type + " record, got " + to_json_line(records_[found]);
            return false;
        }
        return true;
    }
    if (found == records_.size()) {
        error = "expected a " + type + " record, none has been written since the last one matched";
        // The limit is mentioned only once records have been dropped, since the one sought may
        // have been among them.
        if (records_dropped_ != 0) {
            error += " (among the last " + std::to_string(record_limit_) + " records kept)";
        }
        return false;
    }
    matched_[found] = true;
    const TraceRecord& record = records_[found];
    // Other values don't steer the search: with two open records of value 1 and then 2, expecting
    // value=2 fails on the first and doesn't go on to the second.
    for (const auto& [key, want] : wanted) {
        // The frame number is a member of the record and not one of its fields, so it is wrapped
        // as a value to be compared like the rest.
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

// The scenario language's pieces: word splitting, value matching, and the
// trace's JSON form.
#include "host/core/ansi_text.h"
#include "host/core/numbers.h"
#include "host/core/scenario.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

namespace {

// Quotes may open in the middle of a word: they are dropped and their blanks kept, so text=" 200"
// is the one word text= 200. A # outside quotes ends the line, and a pair of quotes with nothing
// between still gives a word, the empty one.
TEST(Scenario, SplitsWordsWithQuotesAndComments) {
    const struct {
        const char* line;
        std::vector<std::string> words;
    } cases[] = {
        {"click \"lever by a maker\" 17 56", {"click", "lever by a maker", "17", "56"}},
        {"expect text text=\" 200\"  # the blank matters", {"expect", "text", "text= 200"}},
        {"set 16 0x200", {"set", "16", "0x200"}},
        {"   # only a comment", {}},
        {"expect text text=\"a\\\"b\"", {"expect", "text", "text=a\"b"}},
        {"print \"\"", {"print", ""}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words;
        // Stops the test at a line that fails to split, since its words would then be compared for
        // nothing.
        ASSERT_TRUE(host::split_words(c.line, words)) << c.line;
        EXPECT_EQ(words, c.words) << c.line;
    }
    std::vector<std::string> words;
    // A quote left open is an error, not a word that runs to the end of the line.
    EXPECT_FALSE(host::split_words("click \"open", words));
}

// The kind of the actual value decides how the expected text is read. An integer takes decimal or
// hex (0x10022 is 65536 + 34 = 65570), and text must agree byte for byte, blanks included. A
// number is compared at the decimals written: against "45.0", 44.96 rounds to 45.0 and matches,
// 44.94 rounds to 44.9 and doesn't. A text without decimals gives no such room, so 45.1 is not
// "45". Text that is no number, such as "one", is a mismatch.
TEST(Scenario, MatchesValuesByKind) {
    using host::TraceValue;
    const struct {
        TraceValue actual;
        std::string expected;
        bool matches;
    } cases[] = {
        {int64_t{65570}, "0x10022", true},
        {int64_t{65570}, "65570", true},
        {int64_t{65570}, "65571", false},
        {44.99999999, "45.0", true},
        {44.96, "45.0", true},
        {44.94, "45.0", false},
        {45.0, "45", true},
        {45.1, "45", false},
        {true, "true", true},
        {false, "true", false},
        {std::string(" 200"), " 200", true},
        {std::string(" 200"), "200", false},
        {int64_t{1}, "one", false},
        {5.0, "0." + std::string(400, '0'), false}, // too many decimals still compare
        {0.0, "0." + std::string(400, '0'), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host::value_matches(c.actual, c.expected), c.matches)
            << host::to_json_value(c.actual) << " vs " << c.expected;
    }
}

// The registry command reaches the platform's refusal (native builds) or key
// removal (Windows builds), or says which form it takes and what is missing.
TEST(Scenario, SendsRegistryCommandsToThePlatform) {
    // Both hooks write here by reference, so one list shows which of them ran and with what
    // argument.
    std::vector<std::string> calls;
    // The hooks report success and leave their error text alone, so an error seen below comes from
    // the runner itself.
    const auto deny = [&](const std::string& what, std::string&) {
        calls.push_back("deny " + what);
        return true;
    };
    const auto remove = [&](const std::string& key, std::string&) {
        calls.push_back("delete " + key);
        return true;
    };
    // A null hook tells the runner that the build lacks that form of the command; it must answer
    // with an error and not call it.
    const host::ScenarioEnvironment native{.module_search = {},
                                           .registry_deny = deny,
                                           .registry_delete = nullptr,
                                           .sound_fail = nullptr,
                                           .strict = false};
    const host::ScenarioEnvironment windows{.module_search = {},
                                            .registry_deny = nullptr,
                                            .registry_delete = remove,
                                            .sound_fail = nullptr,
                                            .strict = false};
    // The prefix is the script name given to run() and the number of the line in the script, here
    // "t" and 1.
    const std::string usage =
        "t:1: expected: registry deny create|open|set|none, or registry delete KEY";
    // The usage cases run in the environment that does have the hook for their form, so it is the
    // wording of the command that gets them refused and not missing support.
    const struct {
        const host::ScenarioEnvironment* environment;
        const char* line;
        std::vector<std::string> calls;
        std::string error;
    } cases[] = {
        {&native, "registry deny open", {"deny open"}, ""},
        {&windows, "registry delete SOFTWARE\\Tovrin", {"delete SOFTWARE\\Tovrin"}, ""},
        {&native,
         "registry delete SOFTWARE",
         {},
         "t:1: registry delete is not supported by this build (it needs the system's registry)"},
        {&windows,
         "registry deny set",
         {},
         "t:1: registry deny is not supported by this build (it needs the stand-in registry)"},
        {&native, "registry deny everything", {}, usage},
        {&windows, "registry delete", {}, usage},
        {&windows, "registry delete A B", {}, usage},
    };
    host::Host host{nullptr, nullptr};
    for (const auto& c : cases) {
        // The list outlives each case; without this a refused command would seem to have made the
        // calls of the case before.
        calls.clear();
        host::ScenarioRunner runner(host, *c.environment);
        std::istringstream script(c.line);
        std::string error;
        // run() gives true exactly in the cases that expect no error text.
        EXPECT_EQ(runner.run(script, "t", error), c.error.empty()) << c.line;
        EXPECT_EQ(error, c.error) << c.line;
        // For the refused commands this list is empty: the error must come before any hook is
        // called.
        EXPECT_EQ(calls, c.calls) << c.line;
    }
}

// Gauge names written into recorded sessions read back as the same word.
TEST(Scenario, WritesWordsThatReadBack) {
    // Each of these but ADF would break if written bare: a blank or tab splits the word, a quote
    // opens one, and #1 would turn the rest of the line into a comment.
    for (const std::string word : {"ADF", "lever by a maker", "a\"b\\c", "#1", "tab\there"}) {
        std::vector<std::string> words;
        // The word stands between others, so one that ends too early or too late also spoils the 1
        // and 2 after it.
        ASSERT_TRUE(host::split_words("click " + host::scenario_word(word) + " 1 2", words));
        EXPECT_EQ(words, (std::vector<std::string>{"click", word, "1", "2"})) << word;
    }
    // A word that needs no quotes is written without them.
    EXPECT_EQ(host::scenario_word("ADF"), "ADF");
}

// A runner that keeps only the newest records lets the oldest go (a live
// flight's bound), and a miss says so.
TEST(Scenario, KeepsOnlyTheNewestRecordsWhenBounded) {
    host::Host host{nullptr, nullptr};
    host::ScenarioRunner runner(host, {});
    // The bound is set before anything is recorded: of the ids 1, 2 and 3, the first is dropped
    // when the third arrives.
    runner.keep_records(2);
    for (int64_t id : {1, 2, 3}) {
        runner.record(host::TraceRecord{.frame = 0, .type = "event", .fields = {}}.add("id", id));
    }
    std::istringstream script("expect event id=2\nexpect event id=3\nexpect event\n");
    std::string error;
    EXPECT_FALSE(runner.run(script, "t", error));
    EXPECT_EQ(error, "t:3: expected a event record, none has been written since the last one "
                     "matched (among the last 2 records kept)");
}

// The README's list of commands is the help the command table gives.
TEST(Scenario, ReadmeListsTheCommandTable) {
    std::ifstream file(README_FILE);
    std::stringstream readme;
    readme << file.rdbuf();
    const std::string text = readme.str();
    const size_t section = text.find("### Scenario scripts");
    ASSERT_NE(section, std::string::npos);
    const size_t begin = text.find("```\n", section) + 4;
    const size_t end = text.find("```", begin);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(text.substr(begin, end - begin), host::scenario_help());
}

// The one integer reader: decimal or 0x-hex, the whole word, within 64 bits.
TEST(Scenario, ReadsIntegersWholeInDecimalOrHex) {
    const struct {
        const char* text;
        bool read;
        int64_t value;
    } cases[] = {
        {"36", true, 36},
        {"0x24", true, 36},
        {"0X24", true, 36},
        {"-3", true, -3},
        {"-0x10", true, -16},
        {"9223372036854775807", true, INT64_MAX},
        {"9223372036854775808", false, 0},
        {"36abc", false, 0},
        {"0x", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {" 36", false, 0},
        {"+36", false, 0},
        {"1.0", false, 0},
        {"0x-5", false, 0},
    };
    for (const auto& c : cases) {
        int64_t value = 0;
        EXPECT_EQ(host::read_integer(c.text, value), c.read) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(Trace, WritesJsonLinesWithFullPrecision) {
    host::TraceRecord record{.frame = 3, .type = "needle", .fields = {}};
    record.add("gauge", std::string("a\"b\\\n\x01"))
        .add("value", 0.1)
        .add("angle", 1.0 / 3.0)
        .add("hidden", false)
        .add("nan", std::numeric_limits<double>::quiet_NaN());
    const std::string line = host::to_json_line(record);
    // Numbers take only the digits they need: 0.1 stays 0.1, where a fixed 17 digits would give
    // 0.10000000000000001.
    EXPECT_EQ(line, "{\"frame\":3,\"type\":\"needle\",\"gauge\":\"a\\\"b\\\\\\n\\u0001\","
                    "\"value\":0.1,\"angle\":0.3333333333333333,\"hidden\":false,\"nan\":null}");
    // Sixteen digits are enough here: they read back as the very same double.
    EXPECT_EQ(std::strtod("0.3333333333333333", nullptr), 1.0 / 3.0);
}

// Texts are bytes: UTF-8 is shown as it is, anything else as cp1252, in the
// trace as on the page.
TEST(Trace, TextsAreUtf8OrElseTheWindowsCodePage) {
    // A text that isn't valid UTF-8 is converted byte by byte. ED A0 80 would encode the surrogate
    // U+D800, so its bytes are taken singly: ED gives C3 AD, A0 gives C2 A0, and 80 is the euro
    // sign, E2 82 AC. The undefined 81 becomes U+0081, so no byte is lost.
    const std::pair<std::string, std::string> cases[] = {
        {"Pupitre sup\xC3\xA9rieur", "Pupitre sup\xC3\xA9rieur"},         // UTF-8 stays
        {"Pupitre sup\xE9rieur", "Pupitre sup\xC3\xA9rieur"},             // cp1252 é
        {"\x80 5 \x93x\x94", "\xE2\x82\xAC 5 \xE2\x80\x9Cx\xE2\x80\x9D"}, // € and quotes
        {"\xC3", "\xC3\x83"},                                             // a cut sequence: cp1252
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},                 // a surrogate is no UTF-8
        {"\x81", "\xC2\x81"},                                             // undefined in cp1252
    };
    for (const auto& [bytes, shown] : cases) {
        EXPECT_EQ(host::display_text(bytes), shown) << bytes;
        host::TraceRecord record{.frame = 0, .type = "text", .fields = {}};
        record.add("gauge", bytes);
        EXPECT_EQ(host::to_json_line(record),
                  "{\"frame\":0,\"type\":\"text\",\"gauge\":\"" + shown + "\"}");
    }
}

// Texts printed on a terminal carry no control character: a terminal's
// escape codes (C0, DEL, C1 in UTF-8 or as a cp1252 byte) are written out.
TEST(Trace, TerminalTextsCarryNoControlCharacter) {
    const std::pair<std::string, std::string> cases[] = {
        {"a\x1B[31mb\x07", "a\\x1B[31mb\\x07"},               // colour and bell
        {"tab\there\r\n\x7F", "tab\\x09here\\x0D\\x0A\\x7F"}, // C0 and DEL
        {"\xC2\x9B"
         "2J \xC3\xA9",
         "\\u009B"
         "2J \xC3\xA9"},       // a C1 CSI in UTF-8; é stays
        {"\x81x", "\\u0081x"}, // a cp1252 byte standing for C1
    };
    for (const auto& [bytes, shown] : cases) {
        EXPECT_EQ(host::terminal_text(bytes), shown) << bytes;
    }
}

} // namespace

// The scenario language's pieces: word splitting, value matching, and the
// trace's JSON form.
#include "host/core/scenario.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

namespace {

TEST(Scenario, SplitsWordsWithQuotesAndComments) {
    const struct {
        const char* line;
        std::vector<std::string> words;
    } cases[] = {
        {"click \"WheelLever by Stavemark\" 17 56",
         {"click", "WheelLever by Stavemark", "17", "56"}},
        {"expect text text=\" 200\"  # the blank matters", {"expect", "text", "text= 200"}},
        {"set 16 0x200", {"set", "16", "0x200"}},
        {"   # only a comment", {}},
        {"expect text text=\"a\\\"b\"", {"expect", "text", "text=a\"b"}},
        {"print \"\"", {"print", ""}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words;
        ASSERT_TRUE(host::split_words(c.line, words)) << c.line;
        EXPECT_EQ(words, c.words) << c.line;
    }
    std::vector<std::string> words;
    EXPECT_FALSE(host::split_words("click \"open", words));
}

TEST(Scenario, MatchesValuesByKind) {
    using host::TraceValue;
    const struct {
        TraceValue actual;
        const char* expected;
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
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host::value_matches(c.actual, c.expected), c.matches)
            << host::to_json_value(c.actual) << " vs " << c.expected;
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
    EXPECT_EQ(line, "{\"frame\":3,\"type\":\"needle\",\"gauge\":\"a\\\"b\\\\\\n\\u0001\","
                    "\"value\":0.1,\"angle\":0.3333333333333333,\"hidden\":false,\"nan\":null}");
    EXPECT_EQ(std::strtod("0.3333333333333333", nullptr), 1.0 / 3.0);
}

} // namespace

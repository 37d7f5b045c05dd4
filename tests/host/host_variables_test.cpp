// The host's one list of host variables and the README's table of them.
#include "host/core/tokens.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A number as the README writes it: "350", "-60", "0x1870" for a BCD word.
std::string number_text(double value, host::TokenKind kind) {
    std::ostringstream out;
    if (kind == host::TokenKind::bcd) {
        out << "0x" << std::uppercase << std::hex << static_cast<uint32_t>(value);
    } else {
        out << value;
    }
    return out.str();
}

// The README's row for a token.
std::string readme_row(const host::TokenInfo& t) {
    static constexpr const char* kinds[] = {"BCD", "integer", "float"};
    std::string control = t.counter ? "shown, counted by the host"
                          : t.range ? "slider from " + number_text(t.range->min, t.kind) + " to " +
                                          number_text(t.range->max, t.kind) + " by " +
                                          number_text(t.range->step, t.kind)
                          : t.kind == host::TokenKind::bcd ? "typed in hex"
                                                           : "typed in";
    return "| " + std::to_string(t.id) + " | " + t.name + " | " + t.unit + " | " +
           kinds[static_cast<int>(t.kind)] + " | " + control + " | " +
           number_text(t.start, t.kind) + ": " + t.start_meaning + " |";
}

// The README's table under the header line `header`: its rows, the line
// under the header left out; empty when there is no such table.
std::vector<std::string> readme_table(const std::string& header) {
    std::ifstream in(README_FILE);
    std::vector<std::string> rows;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (!inside) {
            inside = line == header && std::getline(in, line); // and |---|---|...
        } else if (line.starts_with("|")) {
            rows.push_back(line);
        } else {
            break;
        }
    }
    return rows;
}

TEST(HostVariables, ReadmeTableIsTheHostsList) {
    std::vector<std::string> expected;
    std::string all;
    for (const host::TokenInfo& t : host::host_variables()) {
        expected.push_back(readme_row(t));
        all += expected.back() + "\n";
    }
    EXPECT_EQ(readme_table("| token | name | unit | kind | in the live page | at start |"),
              expected)
        << "README.md's table of host variables should read:\n"
        << all;
}

TEST(HostVariables, OneRowAToken) {
    uint32_t last = 0;
    for (const host::TokenInfo& t : host::host_variables()) {
        EXPECT_GT(t.id, last) << "the rows are in id order, each id once";
        last = t.id;
        EXPECT_EQ(host::token_info(t.id), &t);
        if (t.range) {
            EXPECT_LE(t.range->min, t.start) << t.id;
            EXPECT_GE(t.range->max, t.start) << t.id;
        }
    }
    EXPECT_EQ(host::token_label(61), "airspeed (kt)");
    EXPECT_EQ(host::token_label(16), "ADF frequency");
    EXPECT_EQ(host::token_label(500), "token 500");
    EXPECT_EQ(host::token_info(500), nullptr);
    EXPECT_TRUE(host::is_integer_token(23));
    EXPECT_FALSE(host::is_integer_token(500));
}

} // namespace

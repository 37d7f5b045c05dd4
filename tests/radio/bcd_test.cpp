/*
 * Checks the conversions between integers and packed BCD words, and the formatters that turn such
 * words into text. Most tests walk a table of inputs with results worked out by hand, including
 * nibbles above 9, negative values and digits outside the word. Two loops also cover whole ranges
 * of integers, one against the decimal digits and one by converting there and back. The formatters
 * write into a guarded buffer, so a missing terminator or a stray byte around the text fails as
 * well as a wrong character.
 */
#include "radio/bcd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace radio;

namespace {

// Serves both directions: the word is the input for bcd_to_int and the expected output for
// int_to_bcd.
struct WordToInt {
    FrequencyBcd word;
    int32_t value;
};

TEST(BcdToInt, TakesFiveNibblesAtFaceValue) {
    // Nibbles above 9 count in full: 0xA5 is 10 * 10 + 5 = 105, and five F nibbles give 15 * 11111
    // = 166665. Anything above the fifth nibble is dropped, so 0x123456 gives 23456.
    const WordToInt cases[] = {
        {.word = 0x0, .value = 0},          {.word = 0x11800, .value = 11800},
        {.word = 0x000A5, .value = 105},    {.word = 0x123456, .value = 23456},
        {.word = 0xFFFFF, .value = 166665}, {.word = 0xFFFFFFFF, .value = 166665},
        {.word = 0xC3456, .value = 123456},
    };
    for (const auto& c : cases) {
        int32_t value = -7;
        bcd_to_int(c.word, &value);
        EXPECT_EQ(value, c.value) << std::hex << "word 0x" << c.word;
    }
}

// The ten-thousands are not limited to one digit: 1234567 has 123 of them, 0x7B, giving 0x7B4567.
// Negative quotients are sign-extended before they are combined by OR, so -99999, with -9 in each
// place, ends as 0xFFFFFFF7.
TEST(IntToBcd, PlacesQuotientsAsSignedBytes) {
    // Out-of-range and negative inputs, worked through the place rule by hand.
    const WordToInt cases[] = {
        {.word = 0x0, .value = 0},
        {.word = 0x99999, .value = 99999},
        {.word = 0xA0000, .value = 100000},
        {.word = 0xC3456, .value = 123456},
        {.word = 0x7B4567, .value = 1234567},
        {.word = 0x100000, .value = 160000},
        {.word = 0xFF800000, .value = 1280000}, // 128 ten-thousands reduce to -128
        {.word = 0xFFFFFFFF, .value = -1},
        {.word = 0xFFFFFFFB, .value = -5},
        {.word = 0xFFFFFFB0, .value = -50},
        {.word = 0xFFFFFF00, .value = -100},
        {.word = 0xFFFFFFF7, .value = -99999},
        {.word = 0xFFFFFFF7, .value = INT32_MAX}, // the remainder wraps
        {.word = 0x273648, .value = INT32_MIN},
    };
    for (const auto& c : cases) {
        // Filled with a pattern so that a byte the conversion fails to write shows up, above all
        // in the upper part that is zero for small values.
        FrequencyBcd word = 0x5A5A5A5A;
        int_to_bcd(c.value, &word);
        EXPECT_EQ(word, c.word) << "value " << c.value;
    }
}

TEST(IntToBcd, IsPlainPackedBcdBelowOneHundredThousand) {
    for (int32_t value = 0; value <= 99999; ++value) {
        FrequencyBcd word = 0;
        int_to_bcd(value, &word);
        // The decimal digits read as hexadecimal are the packed BCD.
        ASSERT_EQ(word, std::stoul(std::to_string(value), nullptr, 16)) << value;
    }
}

TEST(IntToBcd, RoundTripsUpTo159999) {
    // 159999 becomes 0xF9999, the last value whose ten-thousands fit in one nibble.
    for (int32_t value = 0; value <= 159999; ++value) {
        FrequencyBcd word = 0;
        int32_t back = -1;
        int_to_bcd(value, &word);
        bcd_to_int(word, &back);
        ASSERT_EQ(back, value);
    }
    // One more gives 16 ten-thousands, which carry into the sixth nibble. bcd_to_int ignores that
    // nibble, so the result is 0.
    FrequencyBcd word = 0;
    int32_t back = -1;
    int_to_bcd(160000, &word);
    bcd_to_int(word, &back);
    EXPECT_EQ(back, 0);
}

// A text buffer with guard bytes either side, to see exactly what a formatter
// writes.
class GuardedText {
  public:
    GuardedText() { std::memset(bytes_, guard, sizeof bytes_); }
    char* text() { return bytes_ + margin; }
    // The text written, checked to end in a NUL at `length` with every byte
    // outside [0, length] untouched.
    std::string written(size_t length) const {
        for (size_t i = 0; i < sizeof bytes_; ++i) {
            // The terminator counts as inside: a text of length 6 covers indexes 8 to 14, with the
            // NUL at 14.
            const bool inside = i >= margin && i <= margin + length;
            if (!inside && bytes_[i] != guard) {
                // Reported relative to the start of the text, so -1 is the byte just before it.
                // The casts keep the unsigned subtraction from wrapping.
                ADD_FAILURE() << "byte " << static_cast<long>(i) - static_cast<long>(margin)
                              << " touched";
            }
        }
        EXPECT_EQ(bytes_[margin + length], '\0');
        return std::string(bytes_ + margin, length);
    }

  private:
    static constexpr char guard = '#';
    static constexpr size_t margin = 8;
    // With the margin of 8, `length` may be at most 23. The longest text used here is 8
    // characters, which leaves 15 guard bytes after its NUL.
    char bytes_[32];
};

struct Dotted {
    FrequencyBcd word;
    const char* text;
};

TEST(FormatBcdDotted, ShowsNibblesFourToZero) {
    // Each character is '0' plus the nibble, so A shows as ':', B as ';' and F as '?'. The dot
    // follows the third digit, and a sixth nibble is not shown.
    const Dotted cases[] = {
        {.word = 0x11800, .text = "118.00"},  {.word = 0x1A2B3, .text = "1:2.;3"},
        {.word = 0x123456, .text = "234.56"}, {.word = 0xFFFFF, .text = "???.??"},
        {.word = 0x0, .text = "000.00"},
    };
    for (const auto& c : cases) {
        GuardedText buffer;
        format_bcd_dotted(c.word, buffer.text());
        EXPECT_EQ(buffer.written(6), c.text);
    }
}

// Nibble positions count from 0 at the low end, and both ends are included: 3 down to 1 of 0x12345
// is "234".
struct Digits {
    FrequencyBcd word;
    int32_t highest;
    int32_t lowest;
    const char* text;
};

TEST(FormatBcdDigits, WritesHighestFirstThenNul) {
    // Positions 8 and 9 lie beyond the 32-bit word and read as 0, giving "00?". When `highest` is
    // below `lowest`, only the NUL is written.
    const Digits cases[] = {
        {.word = 0x699, .highest = 2, .lowest = 0, .text = "699"},
        {.word = 0x1050, .highest = 2, .lowest = 0, .text = "050"},
        {.word = 0x12345, .highest = 3, .lowest = 1, .text = "234"},
        {.word = 0xFEDCBA98, .highest = 7, .lowest = 0, .text = "?>=<;:98"},
        {.word = 0xFFFFFFFF, .highest = 9, .lowest = 7, .text = "00?"},
        {.word = 0x5, .highest = 0, .lowest = 0, .text = "5"},
        {.word = 0x5, .highest = -1, .lowest = 0, .text = ""},
    };
    for (const auto& c : cases) {
        GuardedText buffer;
        format_bcd_digits(c.word, c.highest, c.lowest, buffer.text());
        EXPECT_EQ(buffer.written(std::strlen(c.text)), c.text);
    }
}

struct AdfReadout {
    FrequencyBcd main_word;
    FrequencyBcd extension_word;
    int32_t extended_mode;
    const char* text;
};

TEST(FormatAdfReadout, SixCharactersExtendedFourPlain) {
    // In extended mode any nonzero third nibble of the extension word shows as a leading 1, zero
    // shows as a space, and its lowest nibble follows the dot. Thus 0x699 with 0x109 reads
    // "1699.9". Any nonzero mode counts as extended, as the -1 row shows. Plain mode writes a
    // space and the three low digits of the main word and ignores the extension.
    const AdfReadout cases[] = {
        {.main_word = 0x699, .extension_word = 0x109, .extended_mode = 1, .text = "1699.9"},
        {.main_word = 0x200, .extension_word = 0x201, .extended_mode = 1, .text = "1200.1"},
        {.main_word = 0x200, .extension_word = 0x001, .extended_mode = 1, .text = " 200.1"},
        {.main_word = 0x200, .extension_word = 0x0F1, .extended_mode = -1, .text = " 200.1"},
        {.main_word = 0x3200, .extension_word = 0xF0F, .extended_mode = 1, .text = "1200.?"},
        {.main_word = 0x1050, .extension_word = 0x109, .extended_mode = 0, .text = " 050"},
        {.main_word = 0xFFFFFFB0, .extension_word = 0, .extended_mode = 0, .text = " ?;0"},
    };
    for (const auto& c : cases) {
        GuardedText buffer;
        format_adf_readout(c.main_word, c.extension_word, c.extended_mode, buffer.text());
        // The expected text sets the length, 6 or 4, so plain mode must also leave the two further
        // bytes untouched.
        EXPECT_EQ(buffer.written(std::strlen(c.text)), c.text);
    }
}

} // namespace

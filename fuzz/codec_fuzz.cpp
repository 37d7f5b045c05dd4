// The BCD codec and the readout formatting on arbitrary words, integers,
// nibble ranges and mode flags: the round trip over 0 to 159999, the only
// characters a readout may hold, and exactly the bytes each helper may write.
// Buffers are heap blocks of exactly the size a caller must give, so that
// AddressSanitizer sees any write beyond it.
#include "fuzz/support.h"
#include "radio/bcd.h"

#include <memory>

namespace {

// What a byte that no helper wrote still holds.
constexpr char untouched = '\x7f';

// The digit character of nibble `index`: '0' to '?', and '0' outside 0 to 7.
char nibble_char(radio::FrequencyBcd word, int32_t index) {
    return static_cast<char>('0' + (index >= 0 && index < 8 ? (word >> (4 * index)) & 0xF : 0));
}

// A block of exactly `size` bytes, every one `untouched`.
std::unique_ptr<char[]> text_block(size_t size) {
    auto block = std::make_unique<char[]>(size);
    std::memset(block.get(), untouched, size);
    return block;
}

// bcd_to_int reads nibbles 0 to 4 only; int_to_bcd gives those back for 0 to
// 159999, plain BCD up to 99999, and sets every bit above nibble 4 for a
// negative input down to -159999.
void check_codec(radio::FrequencyBcd word, int32_t value) {
    int32_t number = -1, low_number = -1;
    radio::bcd_to_int(word, &number);
    radio::bcd_to_int(word & 0xFFFFF, &low_number);
    FUZZ_CHECK(number >= 0 && number <= 166665 && number == low_number);

    radio::FrequencyBcd any = 0;
    radio::int_to_bcd(value, &any); // any input is defined

    const int32_t in_range = static_cast<int32_t>(static_cast<uint32_t>(value) % 160000);
    radio::FrequencyBcd encoded = 0;
    int32_t decoded = -1;
    radio::int_to_bcd(in_range, &encoded);
    radio::bcd_to_int(encoded, &decoded);
    FUZZ_CHECK(decoded == in_range);
    if (in_range <= 99999) {
        for (int32_t i = 0; i < 8; ++i) {
            FUZZ_CHECK(nibble_char(encoded, i) <= '9' && (i < 5 || nibble_char(encoded, i) == '0'));
        }
    }
    radio::FrequencyBcd negative = 0;
    radio::int_to_bcd(-1 - in_range % 159999, &negative);
    FUZZ_CHECK(negative >> 20 == 0xFFF);
}

// format_bcd_dotted: six characters and a NUL, nothing else.
void check_dotted(radio::FrequencyBcd word) {
    const auto text = text_block(7);
    radio::format_bcd_dotted(word, text.get());
    const char expected[] = {nibble_char(word, 4),
                             nibble_char(word, 3),
                             nibble_char(word, 2),
                             '.',
                             nibble_char(word, 1),
                             nibble_char(word, 0),
                             '\0'};
    FUZZ_CHECK(std::memcmp(text.get(), expected, sizeof expected) == 0);
}

// format_bcd_digits over any nibble range near 0 to 7, in a block of
// highest - lowest + 2 bytes (one byte when the range is empty).
void check_digits(radio::FrequencyBcd word, int32_t highest, int32_t lowest) {
    const size_t size = highest >= lowest ? static_cast<size_t>(highest - lowest) + 2 : 1;
    const auto text = text_block(size);
    radio::format_bcd_digits(word, highest, lowest, text.get());
    for (size_t i = 0; i + 1 < size; ++i) {
        FUZZ_CHECK(text[i] == nibble_char(word, highest - static_cast<int32_t>(i)));
    }
    FUZZ_CHECK(text[size - 1] == '\0');
}

// format_adf_readout: seven bytes in extended mode, five in plain mode, and
// only blanks, '1', digit characters and the point.
void check_adf_readout(radio::FrequencyBcd main_word, radio::FrequencyBcd extension_word,
                       int32_t mode) {
    const auto text = text_block(7);
    radio::format_adf_readout(main_word, extension_word, mode, text.get());
    const char digits[] = {nibble_char(main_word, 2), nibble_char(main_word, 1),
                           nibble_char(main_word, 0)};
    FUZZ_CHECK(std::memcmp(text.get() + 1, digits, sizeof digits) == 0);
    if (mode != 0) {
        FUZZ_CHECK(text[0] == ((extension_word & 0xF00) != 0 ? '1' : ' '));
        FUZZ_CHECK(text[4] == '.' && text[5] == nibble_char(extension_word, 0) && text[6] == '\0');
    } else {
        FUZZ_CHECK(text[0] == ' ' && text[4] == '\0');
        FUZZ_CHECK(text[5] == untouched && text[6] == untouched);
    }
}

} // namespace

// Input: word, integer, extension word, mode flag (32 bits each), then the
// highest and lowest nibble indexes (a byte each, taken as -4 to 11).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in{data, size};
    const auto word = fuzz::take<uint32_t>(in);
    const auto value = fuzz::take<int32_t>(in);
    const auto extension_word = fuzz::take<uint32_t>(in);
    const auto mode = fuzz::take<int32_t>(in);
    const int32_t highest = fuzz::take<uint8_t>(in) % 16 - 4;
    const int32_t lowest = fuzz::take<uint8_t>(in) % 16 - 4;
    check_codec(word, value);
    check_dotted(word);
    check_digits(word, highest, lowest);
    check_adf_readout(word, extension_word, mode);
    return 0;
}

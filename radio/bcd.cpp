#include "bcd.h"

#include "framework/convert.h"

namespace radio {

namespace {

// A place of int_to_bcd: its value and the shift of its nibble.
struct BcdPlace {
    int32_t value;
    int32_t shift;
};

constexpr BcdPlace bcd_places[] = {
    {.value = 10000, .shift = 16},
    {.value = 1000, .shift = 12},
    {.value = 100, .shift = 8},
    {.value = 10, .shift = 4},
};

// Nibble `index` of a word, 0 to 15; indexes outside 0 to 7 read as 0.
uint32_t nibble(FrequencyBcd word, int32_t index) {
    return (index >= 0 && index < 8) ? (word >> (4 * index)) & 0xF : 0;
}

// The character of nibble `index`: '0' to '9', then ':' to '?' for 10 to 15.
char digit(FrequencyBcd word, int32_t index) {
    return static_cast<char>('0' + nibble(word, index));
}

// The low 8 bits of a value as a signed byte, widened again to 32 bits.
int32_t low_byte_signed(int32_t value) {
    return static_cast<int8_t>(static_cast<uint8_t>(value & 0xFF));
}

} // namespace

void bcd_to_int(FrequencyBcd word, int32_t* result) {
    int32_t value = 0;
    for (int32_t index = 4; index >= 0; --index) {
        value = value * 10 + static_cast<int32_t>(nibble(word, index));
    }
    *result = value;
}

void int_to_bcd(int32_t value, FrequencyBcd* result) {
    FrequencyBcd word = 0;
    int32_t rest = value;
    for (const BcdPlace& place : bcd_places) {
        const int32_t digit_value = low_byte_signed(rest / place.value);
        rest = gauge::wrap_sub(rest, gauge::wrap_mul(digit_value, place.value));
        word |= static_cast<uint32_t>(digit_value) << place.shift;
    }
    *result = word | static_cast<uint32_t>(low_byte_signed(rest));
}

void format_bcd_dotted(FrequencyBcd word, char* text) {
    text[0] = digit(word, 4);
    text[1] = digit(word, 3);
    text[2] = digit(word, 2);
    text[3] = '.';
    text[4] = digit(word, 1);
    text[5] = digit(word, 0);
    text[6] = '\0';
}

void format_bcd_digits(FrequencyBcd word, int32_t highest, int32_t lowest, char* text) {
    char* out = text;
    for (int64_t index = highest; index >= lowest; --index) {
        *out++ = digit(word, static_cast<int32_t>(index));
    }
    *out = '\0';
}

void format_adf_readout(FrequencyBcd main_word, FrequencyBcd extension_word, int32_t extended_mode,
                        char* text) {
    const bool extended = extended_mode != 0;
    text[0] = (extended && (extension_word & 0xF00) != 0) ? '1' : ' ';
    format_bcd_digits(main_word, 2, 0, text + 1);
    if (extended) {
        text[4] = '.';
        text[5] = digit(extension_word, 0);
        text[6] = '\0';
    }
}

} // namespace radio

// Packed-BCD frequency words and the radio readouts made from them. Frequency
// arithmetic runs bcd_to_int, then 32-bit integer arithmetic, then int_to_bcd.
// Every helper is defined for every 32-bit input.
#pragma once

#include <cstdint>

namespace radio {

// One decimal digit per 4-bit nibble, nibble 0 the least significant. The
// codec uses nibbles 0 to 4. A nibble of 10 to 15 shows as ':' ';' '<' '='
// '>' '?' (the character 0x30 + n).
using FrequencyBcd = uint32_t;

// The integer of a word's five low nibbles, each at face value (a nibble of
// 12 counts twelve of its place); bits above nibble 4 don't count.
//   0x11800  -> 11800
//   0x000A5  -> 105       (ten tens and five)
//   0x123456 -> 23456     (nibble 5 ignored); 0xFFFFF -> 166665, the largest
void bcd_to_int(FrequencyBcd word, int32_t* result);

// A word from an integer, place by place from 10000 down to 10: the quotient
// (truncated, cut to a signed byte) goes into the place's nibble sign-extended,
// so negative places set every bit above them; the rest goes into nibble 0.
// 0 to 159999 come back through bcd_to_int unchanged.
//   99999   -> 0x99999
//   123456  -> 0xC3456    (twelve ten-thousands in nibble 4)
//   1234567 -> 0x7B4567   (123 ten-thousands spill above nibble 4)
//   -50     -> 0xFFFFFFB0 (minus five tens); -1 -> 0xFFFFFFFF
void int_to_bcd(int32_t value, FrequencyBcd* result);

// Six characters and a NUL into `text` (7 bytes): nibbles 4, 3, 2, a point,
// nibbles 1, 0.
//   0x11800  -> "118.00"
//   0x1A2B3  -> "1:2.;3"
//   0x123456 -> "234.56"  (nibble 5 not shown)
void format_bcd_dotted(FrequencyBcd word, char* text);

// The digits of nibbles `highest` down to `lowest`, most significant first,
// then a NUL; `text` holds highest - lowest + 2 bytes. Nibbles beyond 7 read
// as 0; with highest below lowest the text is empty.
//   (0x699, 2, 0)   -> "699"
//   (0x1050, 2, 0)  -> "050"
//   (0x12345, 3, 1) -> "234"
void format_bcd_digits(FrequencyBcd word, int32_t highest, int32_t lowest, char* text);

// An ADF readout into `text` (7 bytes). In extended mode (flag non-zero) six
// characters: '1' when the extension's thousands nibble (mask 0xF00) is
// non-zero, else a blank; the main word's nibbles 2, 1, 0; a point; the
// extension's nibble 0. In plain mode four: a blank and nibbles 2, 1, 0; the
// extension isn't read. Main nibble 3 and up, and extension nibble 1, never
// show.
//   main 0x699,  extension 0x109, extended -> "1699.9"
//   main 0x200,  extension 0x001, extended -> " 200.1"
//   main 0x1050, plain                     -> " 050"
void format_adf_readout(FrequencyBcd main_word, FrequencyBcd extension_word, int32_t extended_mode,
                        char* text);

} // namespace radio

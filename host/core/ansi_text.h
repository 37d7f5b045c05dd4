// Texts that come in as bytes (panel files, the modules' names and texts):
// the host matches them on their bytes and converts them only to show them.
// Valid UTF-8 is taken as UTF-8; anything else is in the Windows ANSI code
// page the simulator's files and modules use, cp1252.
//
//   "Pupitre sup\xC3\xA9rieur" (UTF-8)  -> "Pupitre supérieur", unchanged
//   "Pupitre sup\xE9rieur"     (cp1252) -> "Pupitre supérieur" in UTF-8
//   "\x80 5"                   (cp1252) -> "€ 5"
#pragma once

#include <string>
#include <string_view>

namespace host {

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points past U+10FFFF).
bool is_utf8(std::string_view bytes);

// Appends the UTF-8 form of one cp1252 byte. The five bytes cp1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the control characters
// of the same number, as Windows converts them.
void append_cp1252(std::string& utf8, unsigned char byte);

// UTF-8 text as cp1252 bytes, for files written in that code page: false
// when the text is no UTF-8 or has a character cp1252 can't hold.
//   "Pupitre supérieur" -> "Pupitre sup\xE9rieur";  "€ 5" -> "\x80 5";  "日本" -> false
bool to_cp1252(std::string_view utf8, std::string& bytes);

// The bytes as UTF-8 for display: themselves when they are UTF-8, else read
// as cp1252.
std::string display_text(std::string_view bytes);

// The bytes as display_text, made safe to print on a terminal: every control
// character (C0, DEL and C1, with which a terminal's escape codes start) is
// written out instead.
//   "a\x1B[31mb" -> "a\\x1B[31mb";  "tab\there" -> "tab\\x09here";  "\xC2\x9B" -> "\\u009B"
std::string terminal_text(std::string_view bytes);

} // namespace host

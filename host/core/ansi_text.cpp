/*
 * Tells UTF-8 from cp1252 and converts between them, with one strict validator deciding which
 * reading applies. Display conversion passes valid UTF-8 through and otherwise maps each byte to a
 * code point and encodes it; terminal output builds on that result and escapes control characters.
 * The reverse conversion validates first, because its decoder does no checks of its own. Both
 * directions share one table for bytes 0x80-0x9F, so they stay inverse to each other.
 */
#include "ansi_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>

namespace host {

namespace {

// Code points of cp1252 bytes 0x80-0x9F; the rest are Latin-1.
constexpr char16_t cp1252_high[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

bool is_utf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        size_t length = 0;
        uint32_t code = 0, least = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if ((lead & 0xE0) == 0xC0) {
            length = 2, code = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, code = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, code = lead & 0x07, least = 0x10000;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is rejected here, which also keeps bytes[i +
        // k] below in range.
        if (i + length > bytes.size()) {
            return false;
        }
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = code << 6 | (next & 0x3F);
        }
        // `least` catches overlong forms: C0 80 decodes to 0, below the 0x80 a two-byte form must
        // reach. ED A0 80 decodes to 0xD800, a surrogate.
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

void append_cp1252(std::string& utf8, unsigned char byte) {
    const char16_t code = byte >= 0x80 && byte < 0xA0 ? cp1252_high[byte - 0x80] : byte;
    if (code < 0x80) {
        utf8 += static_cast<char>(code);
    } else if (code < 0x800) {
        utf8 += static_cast<char>(0xC0 | code >> 6);
        utf8 += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        // Three bytes are enough for any char16_t: byte 0x80 maps to 0x20AC and comes out as E2 82
        // AC.
        utf8 += static_cast<char>(0xE0 | code >> 12);
        utf8 += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        utf8 += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool to_cp1252(std::string_view utf8, std::string& bytes) {
    if (!is_utf8(utf8)) {
        return false;
    }
    // Invalid UTF-8 leaves `bytes` untouched, but an unmappable character further on returns false
    // with the part converted so far in it.
    bytes.clear();
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The mask keeps the lead byte's payload bits: 0x1F for length 2, 0x0F for 3, 0x07 for 4.
        uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            code = code << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        i += length;
        if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) {
            bytes += static_cast<char>(code);
            continue;
        }
        // U+0081 is in the table and converts, while U+0085 is not and fails.
        const auto* high = std::find(std::begin(cp1252_high), std::end(cp1252_high), code);
        if (high == std::end(cp1252_high)) {
            return false;
        }
        bytes += static_cast<char>(0x80 + (high - std::begin(cp1252_high)));
    }
    return true;
}

std::string display_text(std::string_view bytes) {
    if (is_utf8(bytes)) {
        return std::string(bytes);
    }
    std::string utf8;
    // One malformed byte switches the whole text to cp1252, so a valid C3 A9 elsewhere in it
    // becomes two characters.
    for (const char c : bytes) {
        append_cp1252(utf8, static_cast<unsigned char>(c));
    }
    return utf8;
}

std::string terminal_text(std::string_view bytes) {
    const std::string utf8 = display_text(bytes);
    std::string text;
    char escape[8];
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        const auto next = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0;
        if (c < 0x20 || c == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            text += escape;
        } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
            // After lead C2 the code point equals the second byte, so `next` is printed as it is
            // and then skipped.
            std::snprintf(escape, sizeof escape, "\\u%04X", next);
            text += escape;
            ++i;
        } else {
            text += static_cast<char>(c);
        }
    }
    return text;
}

} // namespace host

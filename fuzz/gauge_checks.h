// What the gauge fuzz targets share: the invariants of a placed gauge they
// check after each step, their frames step, and odd preset records for the
// radios to load.
#pragma once

#include "fuzz/support.h"
#include "host/core/host.h"
#include "platform/winapi.h"

#include <cstring>
#include <string_view>

namespace fuzz {

// Every string element's buffer is max_chars + 1 bytes with a NUL inside and
// shows at most max_chars characters, and every element's state record can
// be made.
inline void check_elements(const host::Host& host, size_t index) {
    for (const host::ElementState* s : host.gauges()[index].elements) {
        if (s->element->kind == gauge::kind_string) {
            const auto* string = reinterpret_cast<const gauge::StringElement*>(s->element);
            FUZZ_CHECK(s->text_buffer.size() == string->max_chars + size_t{1});
            FUZZ_CHECK(string->text == s->text_buffer.data());
            FUZZ_CHECK(std::memchr(string->text, '\0', s->text_buffer.size()) != nullptr);
            FUZZ_CHECK(s->text.size() <= string->max_chars);
        }
        host.state_record(index, *s);
    }
}

// Runs 1 to 4 frames, as the input's next byte says.
inline void run_frames(host::Host& host, Input& in) {
    for (int i = 0, n = 1 + take<uint8_t>(in) % 4; i < n; ++i) {
        host.frame();
    }
}

// Stores a value under a radio's preset name, as far as the registry allows.
inline void store_preset(const char* name, uint32_t type, std::string_view bytes) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Tovrin", 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) == ERROR_SUCCESS) {
        RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                       static_cast<DWORD>(bytes.size()));
        RegCloseKey(key);
    }
}

} // namespace fuzz

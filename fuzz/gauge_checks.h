// Invariants of a placed gauge that every gauge fuzz target checks after
// each step.
#pragma once

#include "fuzz/support.h"
#include "host/core/host.h"

#include <cstring>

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

} // namespace fuzz

// The ADF gauge driven through the host core by a fuzzer-chosen sequence of
// steps: tokens 1 and 16-18 set to any value, clicks anywhere (right button,
// held), frames, kill and init, failures, digit selections, registry
// refusals and any stored preset. Nothing may crash or draw a sanitizer
// report; every readout keeps a NUL inside its text buffer and shows only a
// readout's characters; the gauge sends only its own events.
//
// The module stays loaded between inputs (a pinned handle), so its own state
// (the knob picture, the last tokens it saw) carries over from one input to
// the next, as it does across kill and init; everything else is made afresh.
#include "fuzz/gauge_checks.h"
#include "fuzz/support.h"
#include "host/core/host.h"
#include "host/core/native_platform.h"
#include "platform/host_hooks.h"
#include "platform/winapi.h"

#include <dlfcn.h>
#include <memory>

namespace {

constexpr const char* gauge_name = "TOVRIN_CORVANE_ADF";

// One step of a run; the input's next byte, modulo op_count, picks it.
enum Op : uint8_t {
    op_frames,       // a byte: 1 to 4 frames
    op_set_main,     // 32 bits into token 16
    op_set_mode,     // a double into token 17
    op_set_ext,      // 32 bits into token 18
    op_set_tick,     // a double into token 1
    op_click,        // x, y, a flags byte; with flags bit 4, x and y are 32 bits each
    op_kill,         //
    op_init,         //
    op_fail,         // a byte: key (low 5 bits), on (bit 7)
    op_select,       // 32 bits
    op_deny,         // a byte: none, create, open, set
    op_store_preset, // type (32 bits), length (a byte), bytes: stored as "TOVRINRAD201"
    op_count,
};

// A character a readout may show.
bool readout_char(char c) {
    return (c >= '0' && c <= '?') || c == ' ' || c == '.';
}

// The events the ADF sends: digit steps, frequency sets (extended ones carry
// a 16-bit word) and the knob.
void check_record(const host::TraceRecord& record) {
    if (record.type == "event") {
        const auto id = std::get<int64_t>(*record.find("id"));
        const auto arg = std::get<int64_t>(*record.find("arg"));
        const bool step = (id >= 0x10070 && id <= 0x10072) || (id >= 0x10082 && id <= 0x10084);
        const bool extended_set = id == 0x1024A || id == 0x1024B;
        FUZZ_CHECK(step || extended_set || id == 0x100B2 || id == 0x10136);
        FUZZ_CHECK(!extended_set || arg <= 0xFFFF);
        FUZZ_CHECK((id != 0x10136 && !step) || arg == 0);
    } else if (record.type == "text") {
        const auto& text = std::get<std::string>(*record.find("text"));
        FUZZ_CHECK(text.empty() || text.size() == 4 || text.size() == 6);
        for (char c : text) {
            FUZZ_CHECK(readout_char(c));
        }
    }
}

// Runs one step taken from the input.
void run_step(host::Host& host, fuzz::Input& in) {
    switch (fuzz::take<uint8_t>(in) % op_count) {
    case op_frames:
        fuzz::run_frames(host, in);
        break;
    case op_set_main:
        host.tokens().set_word(host::token_adf_main, fuzz::take<uint32_t>(in));
        break;
    case op_set_mode:
        host.tokens().set(host::token_adf_extended, fuzz::take<double>(in));
        break;
    case op_set_ext:
        host.tokens().set_word(host::token_adf_ext, fuzz::take<uint32_t>(in));
        break;
    case op_set_tick:
        host.tokens().set(host::token_tick, fuzz::take<double>(in));
        break;
    case op_click: {
        // Bytes reach every pixel of the 154 x 163 face and a little around it.
        int32_t x = fuzz::take<uint8_t>(in) - 8;
        int32_t y = fuzz::take<uint8_t>(in) - 8;
        const auto flags = fuzz::take<uint8_t>(in);
        if ((flags & 0x10) != 0) {
            x = fuzz::take<int32_t>(in);
            y = fuzz::take<int32_t>(in);
        }
        host.click(0, x, y, (flags & 1) != 0 ? host::MouseButton::right : host::MouseButton::left,
                   (flags >> 1) & 7);
        break;
    }
    case op_kill:
        host.kill(0);
        break;
    case op_init:
        host.reinitialize(0);
        break;
    case op_fail: {
        const auto key = fuzz::take<uint8_t>(in);
        host.set_failure(key & 0x1F, (key & 0x80) != 0);
        break;
    }
    case op_select:
        host.select(fuzz::take<int32_t>(in));
        break;
    case op_deny:
        platform::registry_deny(static_cast<platform::RegistryDeny>(fuzz::take<uint8_t>(in) % 4));
        break;
    case op_store_preset: {
        const auto type = fuzz::take<uint32_t>(in);
        fuzz::store_preset("TOVRINRAD201", type, fuzz::take_bytes(in, fuzz::take<uint8_t>(in)));
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static void* const pinned = dlopen(ADF_MODULE, RTLD_NOW);
    FUZZ_CHECK(pinned != nullptr);
    platform::registry_use_memory();
    platform::registry_deny(platform::RegistryDeny::none);

    auto host = std::make_unique<host::Host>(check_record, nullptr);
    host::connect_platform(*host);
    std::string error;
    FUZZ_CHECK(host->place(ADF_MODULE, gauge_name, 0, 0, 0, 0, error));
    for (fuzz::Input in{data, size}; in.size > 0;) {
        run_step(*host, in);
        fuzz::check_elements(*host, 0);
    }
    host.reset(); // the kill saves the preset while the trace still listens
    host::disconnect_platform();
    platform::registry_deny(platform::RegistryDeny::none);
    return 0;
}

// The fuel flow gauge driven through the host core by a fuzzer-chosen
// sequence of steps: token 138 set to any double, frames, failures, kill and
// init. Each flow set is also formatted straight into a heap block of exactly
// max_chars + 1 bytes, where a sanitizer sees any byte written past it. The
// readout shows three digits or spaces, or "---"; the needle shows 0 to 2600.
#include "fuzz/gauge_checks.h"
#include "fuzz/support.h"
#include "host/core/host.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <memory>

namespace {

constexpr const char* gauge_name = "Lark_fuel_flow";

// One step of a run; the input's next byte, modulo op_count, picks it.
enum Op : uint8_t {
    op_frames, // a byte: 1 to 8 frames
    op_flow,   // a double into token 138
    op_fail,   // a byte: key (low 5 bits), on (bit 7)
    op_kill,   //
    op_init,   //
    op_count,
};

// A readout text: empty (before the first update), three digits or spaces,
// or "---".
void check_text(const std::string& text) {
    if (text == "---") {
        return;
    }
    FUZZ_CHECK(text.empty() || text.size() == 3);
    for (char c : text) {
        FUZZ_CHECK(c == ' ' || (c >= '0' && c <= '9'));
    }
}

void check_record(const host::TraceRecord& record) {
    FUZZ_CHECK(record.type != "event");
    if (record.type == "text") {
        check_text(std::get<std::string>(*record.find("text")));
    } else if (record.type == "needle") {
        const double value = std::get<double>(*record.find("value"));
        FUZZ_CHECK(value >= 0.0 && value <= 2600.0);
    }
}

// The readout's text callback on `flow`, writing into a heap block of
// exactly max_chars + 1 bytes instead of the host's buffer.
void format_on_the_heap(const host::Host& host, double flow) {
    const host::ElementState* state = host.element(0, "0");
    if (state == nullptr) {
        return; // killed
    }
    auto* readout = reinterpret_cast<gauge::StringElement*>(state->element);
    char* const host_buffer = readout->text;
    char* const block = static_cast<char*>(std::malloc(readout->max_chars + size_t{1}));
    FUZZ_CHECK(block != nullptr);
    readout->text = block;
    readout->text_callback(flow);
    readout->text = host_buffer;
    FUZZ_CHECK(std::memchr(block, '\0', readout->max_chars + size_t{1}) != nullptr);
    check_text(block);
    std::free(block);
}

void run_step(host::Host& host, fuzz::Input& in) {
    switch (fuzz::take<uint8_t>(in) % op_count) {
    case op_frames:
        for (int i = 0, n = 1 + fuzz::take<uint8_t>(in) % 8; i < n; ++i) {
            host.frame();
        }
        break;
    case op_flow: {
        const double flow = fuzz::take<double>(in);
        host.tokens().set(host::token_fuel_flow_pph, flow);
        format_on_the_heap(host, flow);
        break;
    }
    case op_fail: {
        const auto key = fuzz::take<uint8_t>(in);
        host.set_failure(key & 0x1F, (key & 0x80) != 0);
        break;
    }
    case op_kill:
        host.kill(0);
        break;
    case op_init:
        host.reinitialize(0);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static void* const pinned = dlopen(FUEL_FLOW_MODULE, RTLD_NOW);
    FUZZ_CHECK(pinned != nullptr);
    auto host = std::make_unique<host::Host>(check_record, nullptr);
    std::string error;
    FUZZ_CHECK(host->place(FUEL_FLOW_MODULE, gauge_name, 0, 0, 0, 0, error));
    for (fuzz::Input in{data, size}; in.size > 0;) {
        run_step(*host, in);
        fuzz::check_elements(*host, 0);
    }
    return 0;
}

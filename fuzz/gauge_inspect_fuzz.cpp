// gauge-inspect's reader on arbitrary bytes as a module file: it must give a
// report or an InspectError, never crash, hang or throw anything else, and
// every report it gives must also be describable as text and as JSON.
#include "inspect.h"

#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    inspect::Json report;
    try {
        report = inspect::inspect_module(std::span<const uint8_t>(data, size));
    } catch (const inspect::InspectError&) {
        return 0; // a malformed file, said in one line
    }
    inspect::describe(report);
    report.dump(2);
    return 0;
}

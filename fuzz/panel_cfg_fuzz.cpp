// The panel.cfg reader on arbitrary text: it either gives every gauge line,
// in file order and in one of the windows it read, with a module and a gauge
// (or why the line gives no place) and sizes that are not negative, or stops
// with "FILE:LINE: message".
#include "fuzz/support.h"
#include "host/core/panel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path =
        fuzz::write_scratch_file("panel.cfg", {reinterpret_cast<const char*>(data), size});
    host::Panel panel;
    std::string error;
    if (!host::read_panel(path, panel, error)) {
        FUZZ_CHECK(error.starts_with(path + ":"));
        return 0;
    }
    for (const host::PanelWindow& window : panel.windows) {
        FUZZ_CHECK(!window.title.empty() && window.size_x >= 0 && window.size_y >= 0);
    }
    int previous_line = 0;
    for (const host::PanelEntry& entry : panel.entries) {
        FUZZ_CHECK(!entry.problem.empty() || (!entry.module.empty() && !entry.gauge.empty()));
        FUZZ_CHECK(entry.width >= 0 && entry.height >= 0);
        FUZZ_CHECK(entry.window < panel.windows.size());
        FUZZ_CHECK(entry.line > previous_line);
        previous_line = entry.line;
        std::string ambiguity;
        const std::string module = host::find_module(panel, entry.module, {}, ambiguity);
        FUZZ_CHECK(module.empty() || module.ends_with(host::module_suffix()));
    }
    return 0;
}

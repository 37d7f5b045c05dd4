#include "help_texts.h"

namespace host {

namespace {

// One tooltip of the host.
struct HelpText {
    uint32_t id;
    const char* text;
};

// The ids the gauges use; the table grows with them.
constexpr HelpText help_texts[] = {
    {.id = 40981, .text = "Flaps position"},
    {.id = 42003, .text = "Fuel flow"},
};

} // namespace

std::string help_text(uint32_t help_id) {
    if (help_id == 0) {
        return {};
    }
    for (const HelpText& h : help_texts) {
        if (h.id == help_id) {
            return h.text;
        }
    }
    return "Help text " + std::to_string(help_id);
}

} // namespace host

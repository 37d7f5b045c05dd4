// The host's tooltip texts, by the help ids that mouse records name.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// The text shown for a help id; 0 has none ("").
std::string help_text(uint32_t help_id);

} // namespace host

// Where the radios keep their standby frequencies between runs: one key below
// HKEY_CURRENT_USER, one REG_BINARY value per radio. The preset store and the
// radios store under these names; the pilot's guide in the package lists them
// (tools/gauge-guide).
#pragma once

namespace radio {

inline constexpr char preset_key[] = "SOFTWARE\\Tovrin";

inline constexpr char adf_preset_name[] = "TOVRINRAD201";
inline constexpr char com_preset_name[] = "TOVRINRAD301";
inline constexpr char nav1_preset_name[] = "TOVRINRAD401";
inline constexpr char nav2_preset_name[] = "TOVRINRAD501";

// Each value with the radio it belongs to.
struct PresetValue {
    const char* radio;
    const char* name;
};
inline constexpr PresetValue preset_values[] = {
    {.radio = "ADF", .name = adf_preset_name},
    {.radio = "COM", .name = com_preset_name},
    {.radio = "NAV1", .name = nav1_preset_name},
    {.radio = "NAV2", .name = nav2_preset_name},
};

} // namespace radio

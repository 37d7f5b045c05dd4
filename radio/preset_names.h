// Where the radios keep their standby frequencies between runs: one key below
// HKEY_CURRENT_USER, one REG_BINARY value per radio; and the boxes they show
// when the registry refuses them. The preset store and the radios use these
// names; the pilot's guide in the package lists them (tools/gauge-guide).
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

// The caption of the box a registry failure shows, and its texts: the key
// could not be opened or created at load, or opened for writing at kill.
inline constexpr char preset_error_caption[] = "Tovrin Gauge Error";
inline constexpr char preset_load_error[] = "Open Registry Create";
inline constexpr char preset_save_error[] = "Open Registry Write";

} // namespace radio

// A module-shaped library for the shared-instance test: it reaches the
// platform the way a radio module does, through its own link to
// gauge_platform, and is loaded with dlopen like a gauge module.
#include "platform/winapi.h"

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

// Shows a box captioned "probe" and gives the button that closed it.
PROBE_EXPORT int probe_message_box(const char* text) {
    return MessageBoxA(nullptr, text, "probe", MB_OK);
}

// Creates HKEY_CURRENT_USER\SOFTWARE\Tovrin as the preset store does and gives
// the status.
PROBE_EXPORT LONG probe_create_key() {
    HKEY key = nullptr;
    const LONG status = RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Tovrin", 0, nullptr, 0,
                                        KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (status == ERROR_SUCCESS) {
        RegCloseKey(key);
    }
    return status;
}

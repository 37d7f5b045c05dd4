// Native builds only: a module's bitmaps travel inside the shared library,
// generated from its .rc, and the host finds them through this one extra
// export. On Windows they are ordinary PE resources.
#pragma once

#include "abi.h"

namespace gauge {

// One BITMAP resource: its numeric id and the bytes of its .bmp file.
struct ModuleResource {
    int32_t id; // 0 ends the table
    const unsigned char* bytes;
    uint32_t size;
};

} // namespace gauge

#if !defined(_WIN32)
GAUGE_EXPORT const gauge::ModuleResource GaugeResources[];
#endif

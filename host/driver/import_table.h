// Redirecting a loaded module's imports: the driver puts its own wrappers
// between a module and the system calls it imports, so that it can report
// them and still pass them on.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace driver {

// Points every import of `dll`!`function` (both names compared without
// regard to case) in `module`'s import address table at `replacement`.
// Returns how many entries were changed: 0 when the module doesn't import it.
int redirect_import(HMODULE module, const char* dll, const char* function, const void* replacement);

} // namespace driver

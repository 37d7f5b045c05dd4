// The entry point of a 32-bit module, in place of the MinGW runtime's start-up
// (which the simulator's machines can't run: it brings instructions newer
// than the P5 and a TLS directory that the loaders of that time don't set up
// for a library loaded at run time). Called by the loader when the module is
// loaded and unloaded and as threads start and end; a module has nothing to
// set up or take down (its records are static data, constant-initialized),
// so it always agrees to be loaded.
#include "platform/winapi.h"

extern "C" BOOL WINAPI module_entry(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}

// The outside sound library that the marker-lamp module binds at load time,
// by ordinal only: 1 load_sound, 7 play_sound, 14 release_sound (FSSound.dll).
//
// 32-bit Windows builds import the three from an import library made from
// FSSound.def; native builds get them from the gauge_platform stand-in, which
// reports every call to the host (host_hooks.h); the Windows tests use
// a stand-in DLL of ours with the same ordinals.
#pragma once

#include "framework/abi.h"

#include <cstdint>

#if defined(_WIN32) && defined(SOUND_STAND_IN)
#define SOUND_API extern "C" // exported by ordinal (FSSound32.def, FSSound64.def)
#elif defined(_WIN32)
#define SOUND_API extern "C" __declspec(dllimport)
#else
#define SOUND_API extern "C" __attribute__((visibility("default")))
#endif

// The three use stdcall on 32-bit Windows, as every routine that crosses a
// module boundary does (GAUGE_CALL).

// Ordinal 1. Loads the wave file at `path` (relative to the simulator's main
// folder, '\' separated) and writes its handle into `*handle`. Returns 1 when
// loaded, 0 when not (the handle is then 0).
SOUND_API int32_t GAUGE_CALL load_sound(uint32_t* handle, const char* path);

// Ordinal 7. Starts a loaded sound; `flags` is 0 for a single play. Returns
// non-zero when played, 0 when not (a handle that names no loaded sound).
SOUND_API int32_t GAUGE_CALL play_sound(uint32_t handle, uint32_t flags);

// Ordinal 14. Releases the sound whose handle is in `*handle` and zeroes the
// handle word; a handle that names no sound is left alone.
SOUND_API void GAUGE_CALL release_sound(uint32_t* handle);

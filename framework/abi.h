// Calling convention and export markers for everything that crosses the
// boundary between a gauge module and its host.
#pragma once

#include <cstddef>
#include <cstdint>

// Routines the host calls, and the services the host offers, use stdcall on
// 32-bit Windows; every other target has a single convention.
#if defined(_WIN32) && !defined(_WIN64)
#define GAUGE_CALL __stdcall
#else
#define GAUGE_CALL
#endif

// The two exported records (and the native resource table) are the only
// symbols a module exports. GAUGE_EXPORT declares one; a definition sits in
// an extern "C" block with GAUGE_VISIBLE.
#if defined(_WIN32)
#define GAUGE_VISIBLE __declspec(dllexport)
#else
#define GAUGE_VISIBLE __attribute__((visibility("default")))
#endif
#define GAUGE_EXPORT extern "C" GAUGE_VISIBLE

// True when compiling for the 32-bit host that reads the records in place;
// layout assertions apply there.
#if defined(_WIN32) && !defined(_WIN64)
#define GAUGE_TARGET_WIN32 1
#else
#define GAUGE_TARGET_WIN32 0
#endif

// Formatted printing for modules: the C runtime's own sprintf, which writes
// the whole text and its terminator (the caller sizes the buffer for it).
//
// On Windows that is msvcrt.dll's sprintf, bound by its symbol: MinGW's C++
// headers send std::sprintf and std::snprintf to replacements in MinGW's
// static runtime, which the 32-bit modules do not link. Elsewhere it is the C
// library's.
#pragma once

#if defined(_WIN32)

// msvcrt.dll's sprintf by its symbol; C names carry a leading underscore on
// 32-bit Windows.
#if defined(_WIN64)
#define PLATFORM_SPRINTF_SYMBOL "sprintf"
#else
#define PLATFORM_SPRINTF_SYMBOL "_sprintf"
#endif

extern "C" {
[[gnu::format(ms_printf, 2, 3)]] int __cdecl crt_sprintf(char* buffer, const char* format,
                                                         ...) __asm__(PLATFORM_SPRINTF_SYMBOL);
}

#else

#include <cstdarg>
#include <cstdio>

[[gnu::format(printf, 2, 3)]] inline int crt_sprintf(char* buffer, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int written = std::vsprintf(buffer, format, arguments);
    va_end(arguments);
    return written;
}

#endif

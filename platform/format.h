// Formatted printing for modules: writes the whole text and its terminator
// (the caller sizes the buffer for it). Integers and strings only ("%3d",
// "%s"), which both forms below format alike:
//
//   format_text(buffer, "%3d", 9)      ->  "  9"
//   format_text(buffer, "%s", "---")   ->  "---"
//
// On Windows it is USER32's wsprintfA, which every Windows from 95 on
// exports (the 32-bit modules link no C runtime, whose sprintf is in a DLL
// the first Windows 95 lacks); it has no floating point and writes at most
// 1024 characters. It is declared here by its symbol, apart from the
// system's own declaration. Elsewhere it is the C library's sprintf.
#pragma once

#if defined(_WIN32)

// wsprintfA takes its arguments as C does (__cdecl): on 32-bit Windows its
// symbol carries a leading underscore.
#if defined(_WIN64)
#define PLATFORM_WSPRINTF_SYMBOL "wsprintfA"
#else
#define PLATFORM_WSPRINTF_SYMBOL "_wsprintfA"
#endif

extern "C" {
[[gnu::format(ms_printf, 2, 3)]] int __cdecl format_text(char* buffer, const char* format,
                                                         ...) __asm__(PLATFORM_WSPRINTF_SYMBOL);
}

#else

#include <cstdarg>
#include <cstdio>

[[gnu::format(printf, 2, 3)]] inline int format_text(char* buffer, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int written = std::vsprintf(buffer, format, arguments);
    va_end(arguments);
    return written;
}

#endif

// The system calls a module makes besides the host's services: the per-user
// registry and the message box, in their 8-bit-character forms.
//
// Windows builds use the system's own declarations and libraries (advapi32,
// user32). Native builds declare the same names, types and constants here and
// get them from the gauge_platform stand-in library, which the host shares.
#pragma once

#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#else

#include <cstdint>

#define PLATFORM_API extern "C" __attribute__((visibility("default")))

using BYTE = uint8_t;
using DWORD = uint32_t;
using LONG = int32_t;
using UINT = unsigned int;
using REGSAM = DWORD;

// Opaque handles: an open registry key, a window.
using HKEY = struct HKEY__*;
using HWND = struct HWND__*;
struct SECURITY_ATTRIBUTES;

// The predefined root of the current user's hive.
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(uintptr_t{0x80000001}))

inline constexpr LONG ERROR_SUCCESS = 0;
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;
inline constexpr LONG ERROR_ACCESS_DENIED = 5;
inline constexpr LONG ERROR_INVALID_HANDLE = 6;
inline constexpr LONG ERROR_INVALID_PARAMETER = 87;
inline constexpr LONG ERROR_MORE_DATA = 234;
inline constexpr LONG ERROR_REGISTRY_IO_FAILED = 1016;

inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;
inline constexpr DWORD REG_BINARY = 3;

inline constexpr UINT MB_OK = 0x0;
inline constexpr int IDOK = 1;

// Opens `sub_key` below `key`, creating it and any missing parents; `disposition`, when
// given, says which of the two happened.
PLATFORM_API LONG RegCreateKeyExA(HKEY key, const char* sub_key, DWORD reserved, char* key_class,
                                  DWORD options, REGSAM access, SECURITY_ATTRIBUTES* security,
                                  HKEY* result, DWORD* disposition);
// Opens an existing `sub_key` below `key`.
PLATFORM_API LONG RegOpenKeyExA(HKEY key, const char* sub_key, DWORD options, REGSAM access,
                                HKEY* result);
// Reads a value's type, size and bytes; with no `data`, only its type and size.
PLATFORM_API LONG RegQueryValueExA(HKEY key, const char* value_name, DWORD* reserved, DWORD* type,
                                   BYTE* data, DWORD* data_size);
// Creates or replaces a value.
PLATFORM_API LONG RegSetValueExA(HKEY key, const char* value_name, DWORD reserved, DWORD type,
                                 const BYTE* data, DWORD data_size);
// Closes a key that RegCreateKeyExA or RegOpenKeyExA opened.
PLATFORM_API LONG RegCloseKey(HKEY key);
// Shows a modal box and returns the id of the button that closed it.
PLATFORM_API int MessageBoxA(HWND owner, const char* text, const char* caption, UINT style);

#endif

#include "windows_platform.h"

#include "import_table.h"

#include "host/core/session.h"
#include "host/core/sounds.h"
#include "platform/host_hooks.h"

#include <iostream>
#include <map>
#include <span>

namespace driver {

namespace {

// The host being reported to, and the registry keys the modules hold open
// (by handle: the key's full name), so that every record names its key.
struct Connection {
    host::Host* host = nullptr;
    std::map<HKEY, std::string> open_keys;
} connection;

// "HKEY_CURRENT_USER", or the name of a key the modules were given; "" for
// any other handle, as the native stand-in reports it.
std::string key_name(HKEY key) {
    if (key == HKEY_CURRENT_USER) {
        return "HKEY_CURRENT_USER";
    }
    const auto found = connection.open_keys.find(key);
    return found == connection.open_keys.end() ? "" : found->second;
}

// The full name of `sub_key` below `key`, "" when `key` is unknown.
std::string sub_key_name(HKEY key, const char* sub_key) {
    const std::string base = key_name(key);
    const std::string sub = sub_key != nullptr ? sub_key : "";
    return base.empty() || sub.empty() ? base : base + "\\" + sub;
}

// Sends one registry record to the host, while one is connected.
void report(const char* op, const std::string& key, const char* name, std::span<const BYTE> bytes,
            LONG status) {
    if (connection.host != nullptr) {
        connection.host->emit(
            host::registry_record(op, key, name != nullptr ? name : "", bytes, status));
    }
}

// Reports a create or an open; a key given out is remembered by its name.
LONG report_opened(const char* op, HKEY key, const char* sub_key, const HKEY* result, LONG status) {
    const std::string name = sub_key_name(key, sub_key);
    if (status == ERROR_SUCCESS && result != nullptr) {
        connection.open_keys[*result] = name;
    }
    report(op, name, nullptr, {}, status);
    return status;
}

// The registry calls as the modules make them: each passes the call on, then
// reports it.
LONG WINAPI reported_create_key(HKEY key, LPCSTR sub_key, DWORD reserved, LPSTR key_class,
                                DWORD options, REGSAM access, LPSECURITY_ATTRIBUTES security,
                                PHKEY result, LPDWORD disposition) {
    return report_opened("create", key, sub_key, result,
                         RegCreateKeyExA(key, sub_key, reserved, key_class, options, access,
                                         security, result, disposition));
}

LONG WINAPI reported_open_key(HKEY key, LPCSTR sub_key, DWORD options, REGSAM access,
                              PHKEY result) {
    return report_opened("open", key, sub_key, result,
                         RegOpenKeyExA(key, sub_key, options, access, result));
}

// Reports the bytes returned; none for a size-only or failed query.
LONG WINAPI reported_query_value(HKEY key, LPCSTR value_name, LPDWORD reserved, LPDWORD type,
                                 LPBYTE data, LPDWORD size) {
    const LONG status = RegQueryValueExA(key, value_name, reserved, type, data, size);
    const bool returned = status == ERROR_SUCCESS && data != nullptr && size != nullptr;
    report("query", key_name(key), value_name,
           returned ? std::span<const BYTE>(data, *size) : std::span<const BYTE>(), status);
    return status;
}

// Reports the bytes passed in, whether or not they were stored.
LONG WINAPI reported_set_value(HKEY key, LPCSTR value_name, DWORD reserved, DWORD type,
                               const BYTE* data, DWORD size) {
    const LONG status = RegSetValueExA(key, value_name, reserved, type, data, size);
    report("set", key_name(key), value_name,
           data != nullptr ? std::span<const BYTE>(data, size) : std::span<const BYTE>(), status);
    return status;
}

LONG WINAPI reported_close_key(HKEY key) {
    const std::string name = key_name(key);
    const LONG status = RegCloseKey(key);
    if (status == ERROR_SUCCESS) {
        connection.open_keys.erase(key);
    }
    report("close", name, nullptr, {}, status);
    return status;
}

// The watchdog: a thread that waits for the message box a thread is showing,
// reads its caption and text off the screen and presses OK.
struct Watchdog {
    DWORD owner_thread = 0;      // the thread showing the box
    HANDLE call_ended = nullptr; // set once MessageBoxA has returned
    HANDLE thread = nullptr;
    // Written by the watchdog thread, read after it has ended.
    bool seen = false;
    std::string caption, text;
};

// Called by EnumThreadWindows for each top-level window of the thread: stops
// at a message-box dialog that is on screen, whose handle goes to `found`.
BOOL CALLBACK pick_visible_box(HWND window, LPARAM found) {
    char class_name[16] = {};
    GetClassNameA(window, class_name, sizeof class_name);
    if (lstrcmpA(class_name, "#32770") == 0 && IsWindowVisible(window)) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

// The message-box dialog that `thread_id` shows, once it is on screen.
HWND visible_box(DWORD thread_id) {
    HWND box = nullptr;
    EnumThreadWindows(thread_id, pick_visible_box, reinterpret_cast<LPARAM>(&box));
    return box;
}

// Runs on the watchdog thread: looks every 10 ms until the box is up, or the
// call has ended without showing one.
DWORD WINAPI watch(void* argument) {
    auto& w = *static_cast<Watchdog*>(argument);
    constexpr int message_text_id = 0xFFFF; // the static control holding a box's text
    while (WaitForSingleObject(w.call_ended, 10) == WAIT_TIMEOUT) {
        if (HWND box = visible_box(w.owner_thread)) {
            char buffer[1024] = {};
            GetWindowTextA(box, buffer, sizeof buffer);
            w.caption = buffer;
            GetDlgItemTextA(box, message_text_id, buffer, sizeof buffer);
            w.text = buffer;
            w.seen = true;
            PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
            return 0;
        }
    }
    return 0;
}

// MessageBoxA as the modules call it: the real box, answered by the watchdog.
// The record carries what the box showed on screen.
int WINAPI answered_message_box(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
    Watchdog w{.owner_thread = GetCurrentThreadId(),
               .call_ended = CreateEventA(nullptr, TRUE, FALSE, nullptr),
               .thread = nullptr,
               .seen = false,
               .caption = {},
               .text = {}};
    w.thread = CreateThread(nullptr, 0, watch, &w, 0, nullptr);
    const int answer = MessageBoxA(owner, text, caption, style);
    SetEvent(w.call_ended);
    WaitForSingleObject(w.thread, INFINITE);
    CloseHandle(w.thread);
    CloseHandle(w.call_ended);
    if (w.seen && connection.host != nullptr) {
        connection.host->emit(host::message_box_record(w.caption, w.text));
    } else if (!w.seen) {
        std::cerr << "gaugehost-driver: warning: a message box (\"" << (caption ? caption : "")
                  << "\": \"" << (text ? text : "")
                  << "\") never showed on screen; MessageBoxA gave " << answer << "\n";
    }
    return answer;
}

// The system calls the driver stands between, and its stand-ins for them.
struct Redirect {
    const char* dll;
    const char* function;
    const void* replacement;
};

const Redirect redirects[] = {
    {.dll = "advapi32.dll",
     .function = "RegCreateKeyExA",
     .replacement = reinterpret_cast<const void*>(&reported_create_key)},
    {.dll = "advapi32.dll",
     .function = "RegOpenKeyExA",
     .replacement = reinterpret_cast<const void*>(&reported_open_key)},
    {.dll = "advapi32.dll",
     .function = "RegQueryValueExA",
     .replacement = reinterpret_cast<const void*>(&reported_query_value)},
    {.dll = "advapi32.dll",
     .function = "RegSetValueExA",
     .replacement = reinterpret_cast<const void*>(&reported_set_value)},
    {.dll = "advapi32.dll",
     .function = "RegCloseKey",
     .replacement = reinterpret_cast<const void*>(&reported_close_key)},
    {.dll = "user32.dll",
     .function = "MessageBoxA",
     .replacement = reinterpret_cast<const void*>(&answered_message_box)},
};

// The hooks of the stand-in FSSound.dll (loaded here if no module has
// brought it in yet), or null when there is none.
const platform::SoundHooks* sound_hooks() {
    HMODULE dll = GetModuleHandleA("FSSound.dll");
    if (dll == nullptr) {
        dll = LoadLibraryA("FSSound.dll");
    }
    return dll == nullptr ? nullptr
                          : reinterpret_cast<const platform::SoundHooks*>(
                                reinterpret_cast<void*>(GetProcAddress(dll, "fssound_hooks")));
}

void on_sound(const platform::SoundRecord& r, void*) {
    if (connection.host != nullptr) {
        connection.host->emit(host::sound_record(platform::sound_op_name(r.op), r.path, r.result));
    }
}

std::string resolve_sound(const std::string& module_path, void*) {
    static const std::string folder = host::default_sound_folder();
    return host::sound_file(folder, module_path);
}

// Called by the host for each module it loads, before any of its routines.
void watch_module(host::Module& module) {
    const auto handle = static_cast<HMODULE>(module.system_handle());
    for (const Redirect& r : redirects) {
        redirect_import(handle, r.dll, r.function, r.replacement);
    }
}

} // namespace

void connect_platform(host::Host& host) {
    connection = {.host = &host, .open_keys = {}};
    host.on_module_load(watch_module);
    if (const platform::SoundHooks* hooks = sound_hooks()) {
        hooks->set_observer(on_sound, nullptr);
        hooks->set_resolver(resolve_sound, nullptr);
    }
}

void disconnect_platform() {
    if (const platform::SoundHooks* hooks = sound_hooks()) {
        hooks->set_observer(nullptr, nullptr);
        hooks->set_resolver(nullptr, nullptr);
        hooks->fail(platform::SoundOp::load, 0, "");
        hooks->fail(platform::SoundOp::play, 0, "");
    }
    connection = {};
}

bool sound_fail(const std::string& op, int count, const std::string& path, std::string& error) {
    const platform::SoundHooks* hooks = sound_hooks();
    if (hooks == nullptr) {
        error = "sound fail needs the stand-in FSSound.dll beside the driver";
        return false;
    }
    // The scenario runner has checked that `op` is "load" or "play".
    hooks->fail(op == "load" ? platform::SoundOp::load : platform::SoundOp::play, count, path);
    return true;
}

bool registry_delete(const std::string& key, std::string& error) {
    // An empty name would clear the whole of HKEY_CURRENT_USER.
    if (key.find_first_not_of('\\') == std::string::npos) {
        error = "registry delete needs a key below HKEY_CURRENT_USER";
        return false;
    }
    const LONG status = RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
        error =
            "cannot delete HKEY_CURRENT_USER\\" + key + " (error " + std::to_string(status) + ")";
        return false;
    }
    return true;
}

} // namespace driver

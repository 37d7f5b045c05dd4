// The native stand-in for MessageBoxA: every box goes to the handler the host
// installed, which answers it (headless: at once; live page: when the user
// presses OK).
#include "host_hooks.h"
#include "winapi.h"

#include <mutex>

namespace {

// The host's handler, behind a lock so that it may be swapped from any thread.
struct MessageBoxHook {
    std::mutex mutex;
    platform::MessageBoxHandler handler = nullptr;
    void* user = nullptr;
};

MessageBoxHook& hook() {
    static MessageBoxHook instance;
    return instance;
}

} // namespace

// Without a handler a box is answered OK at once. As on Windows, a missing
// caption reads "Error".
extern "C" int MessageBoxA(HWND, const char* text, const char* caption, UINT style) {
    std::unique_lock lock(hook().mutex);
    const platform::MessageBoxHandler handler = hook().handler;
    void* const user = hook().user;
    lock.unlock();
    if (handler == nullptr) {
        return IDOK;
    }
    return handler(caption == nullptr ? "Error" : caption, text == nullptr ? "" : text, style,
                   user);
}

namespace platform {

void set_message_box_handler(MessageBoxHandler handler, void* user) {
    const std::lock_guard lock(hook().mutex);
    hook().handler = handler;
    hook().user = user;
}

} // namespace platform

// A module loaded at run time reaches the same registry and message-box
// handler as the host that loaded it.
#include "platform/host_hooks.h"
#include "platform/winapi.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string>

namespace {

TEST(SharedInstance, ModuleSeesTheHostsHandlerAndRegistry) {
    // RTLD_NOW resolves the module's functions at load, so one that cannot be found fails here and
    // not at its first call. RTLD_LOCAL keeps its symbols out of the global scope, so they are
    // looked up through the handle.
    void* module = dlopen(PROBE_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto* show = reinterpret_cast<int (*)(const char*)>(dlsym(module, "probe_message_box"));
    auto* create = reinterpret_cast<LONG (*)()>(dlsym(module, "probe_create_key"));
    ASSERT_NE(show, nullptr);
    ASSERT_NE(create, nullptr);

    std::string seen;
    platform::set_message_box_handler(
        [](const char* caption, const char* text, unsigned, void* user) {
            *static_cast<std::string*>(user) = std::string(caption) + ": " + text;
            // The module's call has to return this same number, which shows that the host's
            // handler gave the answer.
            return 7;
        },
        &seen);
    EXPECT_EQ(show("hello"), 7);
    EXPECT_EQ(seen, "probe: hello");
    // The handler writes to the local `seen`, so it is removed before that goes away.
    platform::set_message_box_handler(nullptr, nullptr);

    platform::registry_use_memory();
    // A denial set by the host must stop a create made inside the module. Once it is lifted, the
    // host can open the key that the module made.
    platform::registry_deny(platform::RegistryDeny::create);
    EXPECT_EQ(create(), ERROR_ACCESS_DENIED);
    platform::registry_deny(platform::RegistryDeny::none);
    EXPECT_EQ(create(), ERROR_SUCCESS);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Tovrin", 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    RegCloseKey(key);

    dlclose(module);
}

} // namespace

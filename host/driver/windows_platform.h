// The driver's platform layer. The modules call the system's own registry and
// message box; the driver stands between them (through each module's import
// table), reports every call to the host's trace as the native stand-ins do
// ("registry" and "messagebox" records), and answers each message box by
// pressing its OK button on screen, as a user would.
#pragma once

#include "host/core/host.h"

#include <string>

namespace driver {

// Watches the registry calls and message boxes of every module `host` loads
// from now on, until disconnect_platform. One host at a time.
void connect_platform(host::Host& host);
void disconnect_platform();

// The "registry delete KEY" scenario command: removes KEY below
// HKEY_CURRENT_USER with all it holds. A key that is already gone is fine.
bool registry_delete(const std::string& key, std::string& error);

} // namespace driver

// The driver's platform layer. The modules call the system's own registry and
// message box; the driver stands between them (through each module's import
// table), reports every call to the host's trace as the native stand-ins do
// ("registry" and "messagebox" records), and answers each message box by
// pressing its OK button on screen, as a user would. The sound library is our
// stand-in FSSound.dll beside the driver, whose hooks the driver connects as
// gaugehost does: "sound" records, sounds from the project's Sound folder as
// built beside the modules, and the "sound fail" command.
#pragma once

#include "host/core/host.h"

#include <string>

namespace driver {

// Watches the registry calls, message boxes and sound calls of every module
// `host` loads from now on, until disconnect_platform. One host at a time.
void connect_platform(host::Host& host);
void disconnect_platform();

// The "registry delete KEY" scenario command: removes KEY below
// HKEY_CURRENT_USER with all it holds. A key that is already gone is fine.
bool registry_delete(const std::string& key, std::string& error);

// The "sound fail" scenario command, through the stand-in FSSound.dll's hooks
// (as host::sound_fail on native builds); an error when the DLL is missing.
bool sound_fail(const std::string& op, int count, const std::string& path, std::string& error);

} // namespace driver

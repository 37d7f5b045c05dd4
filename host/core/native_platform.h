// Native builds: connects the host to the platform stand-ins the modules
// call (registry and message box), so that their calls reach the trace and
// the scenario commands reach them.
#pragma once

#include "host.h"

#include <functional>
#include <string>

namespace host {

// Answers a message box; returns the button pressed (IDOK = 1). The default
// answers OK at once.
using MessageBoxAnswer = std::function<int(const std::string& caption, const std::string& text)>;

// Reports every registry call and message box of the modules to `host` as
// "registry" and "messagebox" records; `answer` (if set) is asked after the
// record is written. Until disconnect_platform, one host at a time.
void connect_platform(Host& host, MessageBoxAnswer answer = nullptr);
void disconnect_platform();

// The "registry deny" scenario command: create, open, set or none.
bool registry_deny(const std::string& what, std::string& error);

// Keeps the modules' registry in a .reg file (empty = in memory only).
bool use_registry_file(const std::string& path, std::string& error);

} // namespace host

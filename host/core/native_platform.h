// Native builds: connects the host to the platform stand-ins the modules
// call (registry, message box and sound library), so that their calls reach
// the trace and the scenario commands reach them.
#pragma once

#include "host.h"

#include "platform/host_hooks.h"

#include <functional>
#include <string>

namespace host {

// Answers a message box; returns the button pressed (IDOK = 1). The default
// answers OK at once.
using MessageBoxAnswer = std::function<int(const std::string& caption, const std::string& text)>;

// Reports every registry call, message box and sound call of the modules to
// `host` as "registry", "messagebox" and "sound" records; `answer` (if set)
// is asked after the record is written. Sounds load from the folder of
// use_sound_folder. Until disconnect_platform, one host at a time; the
// disconnect also ends every sound failure.
void connect_platform(Host& host, MessageBoxAnswer answer = nullptr);
void disconnect_platform();

// The "registry deny" scenario command: create, open, set or none.
bool registry_deny(const std::string& what, std::string& error);

// Keeps the modules' registry in a .reg file (empty = in memory only).
bool use_registry_file(const std::string& path, std::string& error);

// Where the registry is kept, whether the file's mode keeps it from being
// written, and the saves that failed (each also reported to the host's
// diagnostics as it happens).
platform::RegistryFileStatus registry_status();

// A session of its own on the stand-in registry: sets the hive in use aside
// (neither read nor written meanwhile) for a fresh empty one in memory that
// refuses nothing, until restore_registry brings it back as it was.
void set_registry_aside();
void restore_registry();

// The folder that stands for the simulator's Sound folder (sounds.h); until
// set, no sound loads.
void use_sound_folder(const std::string& folder);

// The "sound fail" scenario command: makes the next `count` loads or plays
// ("load", "play") fail, every one for a negative count, none for 0; only
// those of `path` (as the module passes it) when not empty.
bool sound_fail(const std::string& op, int count, const std::string& path, std::string& error);

} // namespace host

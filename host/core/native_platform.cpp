/*
 * Turns the platform layer's callbacks into records on one host and passes scenario commands down
 * to that layer. connect_platform stores the host and the answer function in a shared connection
 * and installs four callbacks. Three of them read that connection on every call, so the host has
 * to outlive it. The sound folder is separate state that a disconnect leaves alone.
 */
#include "native_platform.h"

#include "sounds.h"

#include "platform/host_hooks.h"
#include "platform/winapi.h"

namespace host {

namespace {

// The host pointer is borrowed, and null means not connected: the callbacks then emit no record.
struct Connection {
    Host* host = nullptr;
    MessageBoxAnswer answer;
} connection;

std::string sound_folder;

const char* op_name(platform::RegistryOp op) {
    switch (op) {
    case platform::RegistryOp::create:
        return "create";
    case platform::RegistryOp::open:
        return "open";
    case platform::RegistryOp::query:
        return "query";
    case platform::RegistryOp::set:
        return "set";
    case platform::RegistryOp::close:
        return "close";
    }
    return "unknown";
}

void on_registry(const platform::RegistryRecord& r, void*) {
    if (connection.host == nullptr) {
        return;
    }
    connection.host->emit(registry_record(op_name(r.op), r.key, r.name, r.bytes, r.status));
    // The record carries only the status; the reason is fetched here, while the callback runs, so
    // the warning can name it.
    if (r.status == ERROR_REGISTRY_IO_FAILED) {
        connection.host->warn("cannot save the registry (" +
                              platform::registry_file_status().save_error +
                              "): the module's change is refused, and standby frequencies "
                              "tuned now will not be kept");
    }
}

int on_message_box(const char* caption, const char* text, unsigned, void*) {
    // A null caption or text becomes an empty string, because building a std::string from a null
    // pointer is undefined.
    const std::string c = caption != nullptr ? caption : "", t = text != nullptr ? text : "";
    if (connection.host != nullptr) {
        connection.host->emit(message_box_record(c, t));
    }
    constexpr int id_ok = 1;
    return connection.answer ? connection.answer(c, t) : id_ok;
}

void on_sound(const platform::SoundRecord& r, void*) {
    if (connection.host != nullptr) {
        connection.host->emit(sound_record(platform::sound_op_name(r.op), r.path, r.result));
    }
}

// The folder is read on each call, so a change through use_sound_folder applies from the next
// sound resolved.
std::string resolve_sound(const std::string& module_path, void*) {
    return sound_file(sound_folder, module_path);
}

} // namespace

void connect_platform(Host& host, MessageBoxAnswer answer) {
    // Filled before the callbacks are installed, so the first one to run already finds its host.
    connection = {.host = &host, .answer = std::move(answer)};
    platform::set_registry_observer(on_registry, nullptr);
    platform::set_message_box_handler(on_message_box, nullptr);
    platform::set_sound_observer(on_sound, nullptr);
    platform::set_sound_resolver(resolve_sound, nullptr);
}

void disconnect_platform() {
    platform::set_registry_observer(nullptr, nullptr);
    platform::set_message_box_handler(nullptr, nullptr);
    platform::set_sound_observer(nullptr, nullptr);
    platform::set_sound_resolver(nullptr, nullptr);
    platform::sound_fail(platform::SoundOp::load, 0, "");
    platform::sound_fail(platform::SoundOp::play, 0, "");
    // Cleared last, once the callbacks are gone; this also destroys the answer function and
    // whatever it captured.
    connection = {};
}

bool registry_deny(const std::string& what, std::string& error) {
    using platform::RegistryDeny;
    // The value -1 marks a word that is none of the four: "write" sets the error and leaves the
    // current mode as it was.
    const RegistryDeny mode = what == "create" ? RegistryDeny::create
                              : what == "open" ? RegistryDeny::open
                              : what == "set"  ? RegistryDeny::set
                              : what == "none" ? RegistryDeny::none
                                               : RegistryDeny{-1};
    if (mode == RegistryDeny{-1}) {
        error = "registry deny takes create, open, set or none";
        return false;
    }
    platform::registry_deny(mode);
    return true;
}

void use_sound_folder(const std::string& folder) {
    sound_folder = folder;
}

bool sound_fail(const std::string& op, int count, const std::string& path, std::string& error) {
    // Checking first lets the choice below treat whatever is not "load" as "play".
    if (op != "load" && op != "play") {
        error = "sound fail takes load or play";
        return false;
    }
    platform::sound_fail(op == "load" ? platform::SoundOp::load : platform::SoundOp::play, count,
                         path);
    return true;
}

bool use_registry_file(const std::string& path, std::string& error) {
    if (path.empty()) {
        platform::registry_use_memory();
        return true;
    }
    return platform::registry_use_file(path, error);
}

platform::RegistryFileStatus registry_status() {
    return platform::registry_file_status();
}

void set_registry_aside() {
    platform::registry_set_aside();
}

void restore_registry() {
    platform::registry_restore();
}

} // namespace host

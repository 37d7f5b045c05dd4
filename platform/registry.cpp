// The native stand-in for the per-user registry: the five calls the modules
// make, answered as Windows answers them from a hive of our own that may be
// kept in a `.reg` file. Its limits: keys live only below HKEY_CURRENT_USER
// (the root itself holds no values), and names holding control characters,
// which the file couldn't hold, are refused with ERROR_INVALID_PARAMETER.
// Access is checked per handle: queries need KEY_QUERY_VALUE, sets
// KEY_SET_VALUE.
#include "hive.h"
#include "host_hooks.h"
#include "winapi.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <utility>

#include <unistd.h>

using namespace platform;

namespace {

constexpr REGSAM key_query_value = 0x0001;
constexpr std::string_view root_name = "HKEY_CURRENT_USER";

// A handle given out by RegCreateKeyExA or RegOpenKeyExA.
struct OpenKey {
    std::string path;
    REGSAM access;
};

// The hive's file as registry_use_file found it.
struct HiveFile {
    std::string file;
    std::string target;
    bool read_only = false;
    RegFileForm form = RegFileForm::plain;
    int lock = -1; // -1: none, or the one already held
    std::string lock_path;
    std::string lock_note; // how its lock was taken over, if it was
};

// The stand-in's whole state, behind one lock.
struct Registry {
    std::mutex mutex;
    Hive hive;
    std::string file;                      // where the hive is kept; empty: memory only
    std::string target;                    // that file, its links followed: what is written
    bool read_only = false;                // its mode forbids writing: kept in memory only
    RegFileForm form = RegFileForm::plain; // the form the file was found in
    int lock = -1;                         // the lock on the target's lock file, when held
    std::string lock_path;
    std::string lock_note;  // how the lock was taken over from a process that ended
    long save_failures = 0; // changes refused because their save failed, since start
    std::string save_error; // why the last of them failed
    std::map<uintptr_t, OpenKey> open_keys;
    uintptr_t next_handle = 1;
    RegistryDeny deny = RegistryDeny::none;
    // The hive set aside by registry_set_aside, until registry_restore.
    // Its file's lock stays held meanwhile, and its open keys stay open
    // (handles are never given twice, so none of the fresh hive's meets one).
    struct Aside {
        Hive hive;
        HiveFile file;
        RegistryDeny deny;
        std::map<uintptr_t, OpenKey> open_keys;
    };
    std::optional<Aside> aside;
    RegistryObserver observer = nullptr;
    void* observer_user = nullptr;
    // At the process's normal end the lock is let go as a lock left by one
    // that ended abnormally is not: its file emptied.
    ~Registry() {
        if (lock >= 0) {
            release_lock(lock);
        }
    }
};

Registry& registry() {
    static Registry instance;
    return instance;
}

// "HKEY_CURRENT_USER\SOFTWARE\Tovrin" for "SOFTWARE\Tovrin".
std::string full_name(const std::string& path) {
    return path.empty() ? std::string(root_name) : std::string(root_name) + "\\" + path;
}

// The open key behind a handle, or null for anything else (the root included).
const OpenKey* find_open_key(const Registry& r, HKEY key) {
    const auto found = r.open_keys.find(reinterpret_cast<uintptr_t>(key));
    return found == r.open_keys.end() ? nullptr : &found->second;
}

// The path that `sub_key` names below `key` (the root or an open key) into
// `path` and, when the handle is known, its full name into `name`.
LONG resolve(const Registry& r, HKEY key, const char* sub_key, std::string& path,
             std::string& name) {
    std::string base;
    if (key != HKEY_CURRENT_USER) {
        const OpenKey* open = find_open_key(r, key);
        if (open == nullptr) {
            return ERROR_INVALID_HANDLE;
        }
        base = open->path;
    }
    const std::string sub = sub_key == nullptr ? "" : sub_key;
    path = base.empty() || sub.empty() ? base + sub : base + "\\" + sub;
    name = full_name(path);
    return valid_key_path(path) ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
}

// A new handle on the key at `path`, remembering the access asked for.
HKEY give_handle(Registry& r, const std::string& path, REGSAM access) {
    const uintptr_t handle = r.next_handle++;
    r.open_keys.emplace(handle, OpenKey{.path = path, .access = access});
    return reinterpret_cast<HKEY>(handle);
}

// Makes `next` the hive, after writing it to the file if there is one (and
// its mode allows). When the write fails, the hive and the file both stay as
// they were, and the failure is counted.
LONG commit(Registry& r, Hive next) {
    std::string error;
    if (!r.target.empty() && !r.read_only &&
        !write_file_atomically(r.target, format_reg_file(next, r.form), error)) {
        ++r.save_failures;
        r.save_error = error;
        return ERROR_REGISTRY_IO_FAILED;
    }
    r.hive = std::move(next);
    return ERROR_SUCCESS;
}

// Reports a finished call to the host's observer, outside the lock so that
// the observer may itself use the registry.
LONG report(const RegistryRecord& record) {
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    const RegistryObserver observer = r.observer;
    void* const user = r.observer_user;
    lock.unlock();
    if (observer != nullptr) {
        observer(record, user);
    }
    return record.status;
}

// The work of each call, under the lock; the wrappers below report it.

LONG create_key(HKEY key, const char* sub_key, REGSAM access, HKEY* result, DWORD* disposition,
                std::string& name) {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    std::string path;
    LONG status = resolve(r, key, sub_key, path, name);
    if (r.deny == RegistryDeny::create) {
        return ERROR_ACCESS_DENIED;
    }
    if (status == ERROR_SUCCESS && result == nullptr) {
        status = ERROR_INVALID_PARAMETER;
    }
    if (status != ERROR_SUCCESS) {
        return status;
    }
    const bool existed = r.hive.contains(path);
    if (!existed) {
        Hive next = r.hive;
        add_key(next, path);
        status = commit(r, std::move(next));
        if (status != ERROR_SUCCESS) {
            return status;
        }
    }
    *result = give_handle(r, path, access);
    if (disposition != nullptr) {
        *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    }
    return ERROR_SUCCESS;
}

LONG open_key(HKEY key, const char* sub_key, REGSAM access, HKEY* result, std::string& name) {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    std::string path;
    LONG status = resolve(r, key, sub_key, path, name);
    if (r.deny == RegistryDeny::open) {
        return ERROR_ACCESS_DENIED;
    }
    if (status == ERROR_SUCCESS && result == nullptr) {
        status = ERROR_INVALID_PARAMETER;
    }
    if (status != ERROR_SUCCESS) {
        return status;
    }
    if (!r.hive.contains(path)) {
        return ERROR_FILE_NOT_FOUND;
    }
    *result = give_handle(r, path, access);
    return ERROR_SUCCESS;
}

LONG query_value(HKEY key, DWORD* type, BYTE* data, DWORD* data_size, RegistryRecord& record) {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    const OpenKey* open = find_open_key(r, key);
    if (open == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    record.key = full_name(open->path);
    if ((open->access & key_query_value) == 0) {
        return ERROR_ACCESS_DENIED;
    }
    const KeyValues& values = r.hive.at(open->path);
    const auto found = values.find(record.name);
    if (found == values.end()) {
        return ERROR_FILE_NOT_FOUND;
    }
    if (data != nullptr && data_size == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    const std::vector<uint8_t>& stored = found->second.data;
    if (type != nullptr) {
        *type = found->second.type;
    }
    if (data_size == nullptr) {
        return ERROR_SUCCESS;
    }
    const DWORD room = *data_size;
    *data_size = static_cast<DWORD>(stored.size());
    if (data == nullptr) {
        return ERROR_SUCCESS;
    }
    if (room < stored.size()) {
        return ERROR_MORE_DATA;
    }
    std::copy(stored.begin(), stored.end(), data);
    record.bytes = stored;
    return ERROR_SUCCESS;
}

LONG set_value(HKEY key, DWORD type, const BYTE* data, DWORD data_size, RegistryRecord& record) {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    const OpenKey* open = find_open_key(r, key);
    if (open == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    record.key = full_name(open->path);
    if (r.deny == RegistryDeny::set || (open->access & KEY_SET_VALUE) == 0) {
        return ERROR_ACCESS_DENIED;
    }
    if ((data == nullptr && data_size != 0) || !valid_value_name(record.name)) {
        return ERROR_INVALID_PARAMETER;
    }
    Hive next = r.hive;
    next.at(open->path)[record.name] =
        RegistryValue{.type = type, .data = record.bytes, .source = {}};
    return commit(r, std::move(next));
}

LONG close_key(HKEY key, std::string& name) {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    const auto found = r.open_keys.find(reinterpret_cast<uintptr_t>(key));
    if (found == r.open_keys.end()) {
        return ERROR_INVALID_HANDLE;
    }
    name = full_name(found->second.path);
    r.open_keys.erase(found);
    return ERROR_SUCCESS;
}

// The whole text of a file.
bool read_file(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Puts a new hive and file in place, with `open_keys` open on it; keys of
// the old hive are closed, and the old file's lock is let go unless the new
// file keeps it.
void replace_hive(Hive hive, HiveFile file, std::map<uintptr_t, OpenKey> open_keys = {}) {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    if (r.lock >= 0 && r.lock != file.lock) {
        release_lock(r.lock);
    }
    r.hive = std::move(hive);
    r.file = std::move(file.file);
    r.target = std::move(file.target);
    r.read_only = file.read_only;
    r.form = file.form;
    r.lock = file.lock;
    r.lock_path = std::move(file.lock_path);
    r.lock_note = std::move(file.lock_note);
    r.open_keys = std::move(open_keys);
}

// The lock on `lock_path` for the file `locked`: the one held already, or a
// new one (with a note when it was taken over); -1 with a message when it
// can't be had.
int take_lock(const std::string& lock_path, const std::string& locked, bool& taken,
              std::string& error, std::string& note) {
    Registry& r = registry();
    {
        const std::lock_guard lock(r.mutex);
        if (r.lock >= 0 && r.lock_path == lock_path) {
            taken = false;
            note = r.lock_note;
            return r.lock;
        }
    }
    taken = true;
    return lock_file(lock_path, locked, error, note);
}

} // namespace

extern "C" {

LONG RegCreateKeyExA(HKEY key, const char* sub_key, DWORD, char*, DWORD, REGSAM access,
                     SECURITY_ATTRIBUTES*, HKEY* result, DWORD* disposition) {
    RegistryRecord record{
        .op = RegistryOp::create, .key = {}, .name = {}, .bytes = {}, .status = 0};
    record.status = create_key(key, sub_key, access, result, disposition, record.key);
    if (record.status != ERROR_SUCCESS && result != nullptr) {
        *result = nullptr;
    }
    return report(record);
}

LONG RegOpenKeyExA(HKEY key, const char* sub_key, DWORD, REGSAM access, HKEY* result) {
    RegistryRecord record{.op = RegistryOp::open, .key = {}, .name = {}, .bytes = {}, .status = 0};
    record.status = open_key(key, sub_key, access, result, record.key);
    if (record.status != ERROR_SUCCESS && result != nullptr) {
        *result = nullptr;
    }
    return report(record);
}

LONG RegQueryValueExA(HKEY key, const char* value_name, DWORD*, DWORD* type, BYTE* data,
                      DWORD* data_size) {
    RegistryRecord record{.op = RegistryOp::query,
                          .key = {},
                          .name = value_name == nullptr ? "" : value_name,
                          .bytes = {},
                          .status = 0};
    record.status = query_value(key, type, data, data_size, record);
    return report(record);
}

LONG RegSetValueExA(HKEY key, const char* value_name, DWORD, DWORD type, const BYTE* data,
                    DWORD data_size) {
    RegistryRecord record{.op = RegistryOp::set,
                          .key = {},
                          .name = value_name == nullptr ? "" : value_name,
                          .bytes = {},
                          .status = 0};
    if (data != nullptr) {
        record.bytes.assign(data, data + data_size);
    }
    record.status = set_value(key, type, data, data_size, record);
    return report(record);
}

LONG RegCloseKey(HKEY key) {
    RegistryRecord record{.op = RegistryOp::close, .key = {}, .name = {}, .bytes = {}, .status = 0};
    record.status = close_key(key, record.key);
    return report(record);
}

} // extern "C"

namespace platform {

void set_registry_observer(RegistryObserver observer, void* user) {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    r.observer = observer;
    r.observer_user = user;
}

void registry_deny(RegistryDeny what) {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    r.deny = what;
}

bool registry_use_file(const std::string& path, std::string& error) {
    namespace fs = std::filesystem;
    HiveFile file{.file = path,
                  .target = {},
                  .read_only = false,
                  .form = RegFileForm::plain,
                  .lock = -1,
                  .lock_path = {},
                  .lock_note = {}};
    std::string what;
    if (!resolve_link(path, file.target, what)) {
        error = what;
        return false;
    }
    const fs::path folder = fs::path(file.target).parent_path();
    std::error_code code;
    if (!folder.empty() && !fs::is_directory(folder, code)) {
        error = path + ": there is no folder " + folder.string() + " to keep it in";
        return false;
    }
    const fs::file_status status = fs::status(file.target, code);
    const bool exists = status.type() != fs::file_type::not_found;
    if (exists && !fs::is_regular_file(status)) {
        error = path + ": can't be read";
        return false;
    }
    file.read_only = exists && mode_forbids_writing(file.target);
    bool taken = false;
    if (!file.read_only) {
        file.lock_path = file.target + ".lock";
        file.lock = take_lock(file.lock_path, file.target, taken, what, file.lock_note);
        if (file.lock < 0) {
            error = path + ": " + what;
            return false;
        }
    }
    Hive hive;
    std::string text;
    if (exists && !read_file(file.target, text)) {
        error = path + ": can't be read";
    } else if (exists && !parse_reg_file(text, hive, what, &file.form)) {
        error = path + ": " + what;
    } else {
        replace_hive(std::move(hive), std::move(file));
        return true;
    }
    if (taken) {
        release_lock(file.lock);
    }
    return false;
}

void registry_use_memory() {
    replace_hive(Hive{}, HiveFile{});
}

RegistryFileStatus registry_file_status() {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    return {.file = r.file,
            .read_only = r.read_only,
            .save_failures = r.save_failures,
            .save_error = r.save_error,
            .lock_note = r.lock_note};
}

void registry_set_aside() {
    {
        Registry& r = registry();
        const std::lock_guard lock(r.mutex);
        if (!r.aside) {
            r.aside = Registry::Aside{.hive = std::move(r.hive),
                                      .file = {.file = r.file,
                                               .target = r.target,
                                               .read_only = r.read_only,
                                               .form = r.form,
                                               .lock = std::exchange(r.lock, -1),
                                               .lock_path = r.lock_path,
                                               .lock_note = r.lock_note},
                                      .deny = r.deny,
                                      .open_keys = std::move(r.open_keys)};
        }
        r.deny = RegistryDeny::none;
    }
    registry_use_memory();
}

void registry_restore() {
    Registry& r = registry();
    std::optional<Registry::Aside> aside;
    {
        const std::lock_guard lock(r.mutex);
        aside = std::exchange(r.aside, std::nullopt);
        if (aside) {
            r.deny = aside->deny;
        }
    }
    if (aside) {
        replace_hive(std::move(aside->hive), std::move(aside->file), std::move(aside->open_keys));
    }
}

} // namespace platform

#include "preset_store.h"

#include <cstring>

#include "platform/heap.h"

namespace radio {

namespace {

// Shows a registry failure; returns when the user presses OK.
void show_registry_error(const char* text) {
    MessageBoxA(nullptr, text, preset_error_caption, MB_OK);
}

// A preset block: the record, then one byte saying the load could not read
// the stored value, then the record as that load left it.
size_t block_size(uint32_t size) {
    return size_t{size} * 2 + 1;
}

// Marks the record as not read from the store (`unread`), remembering its
// present bytes, or as read.
void mark_unread(void* block, uint32_t size, bool unread) {
    auto* bytes = static_cast<uint8_t*>(block);
    bytes[size] = unread ? 1 : 0;
    std::memcpy(bytes + size + 1, bytes, size);
}

// Whether the `size` bytes at `a` and `b` are the same: a loop of its own,
// as the 32-bit modules have no C runtime's memcmp (their code is compiled
// with -fno-tree-loop-distribute-patterns, so that the loop stays one).
bool same_bytes(const uint8_t* a, const uint8_t* b, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

// True when the load could not read the stored value and the pilot has not
// changed the record since: saving it would overwrite the stored value with
// defaults nobody chose.
bool unread_and_unchanged(const void* block, uint32_t size) {
    const auto* bytes = static_cast<const uint8_t*>(block);
    return bytes[size] != 0 && same_bytes(bytes, bytes + size + 1, size);
}

} // namespace

HKEY open_preset_key_for_load() {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, preset_key, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        show_registry_error(preset_load_error);
        return nullptr;
    }
    return key;
}

HKEY open_preset_key_for_save() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, preset_key, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) {
        show_registry_error(preset_save_error);
        return nullptr;
    }
    return key;
}

// The size query first; the block is made only for a value of the record's
// size, and dropped again if the second query doesn't fill it exactly.
PresetRead read_preset_value(HKEY key, const char* value_name, uint32_t size, void* record) {
    DWORD stored_size = 0;
    const LONG status = RegQueryValueExA(key, value_name, nullptr, nullptr, nullptr, &stored_size);
    if (status == ERROR_FILE_NOT_FOUND) {
        return PresetRead::missing;
    }
    if (status != ERROR_SUCCESS || stored_size != size) {
        return PresetRead::unreadable;
    }
    void* block = platform::allocate(size);
    DWORD filled = size;
    const bool read = RegQueryValueExA(key, value_name, nullptr, nullptr, static_cast<BYTE*>(block),
                                       &filled) == ERROR_SUCCESS &&
                      filled == size;
    if (read) {
        std::memcpy(record, block, size);
    }
    platform::release(block);
    return read ? PresetRead::read : PresetRead::unreadable;
}

void write_preset_value(HKEY key, const char* value_name, const void* record, uint32_t size) {
    RegSetValueExA(key, value_name, 0, REG_BINARY, static_cast<const BYTE*>(record), size);
}

void close_preset_key(HKEY key) {
    RegCloseKey(key);
}

void* new_preset_block(uint32_t size, const void* defaults) {
    auto* block = static_cast<uint8_t*>(platform::allocate(block_size(size)));
    std::memcpy(block, defaults, size);
    mark_unread(block, size, true);
    return block;
}

void load_preset_block(void* block, const char* value_name, uint32_t size, const void* defaults) {
    HKEY key = open_preset_key_for_load();
    const PresetRead outcome =
        key == nullptr ? PresetRead::unreadable : read_preset_value(key, value_name, size, block);
    if (outcome != PresetRead::read) {
        std::memcpy(block, defaults, size);
    }
    mark_unread(block, size, outcome == PresetRead::unreadable);
    if (key != nullptr) {
        close_preset_key(key);
    }
}

void release_preset_block(void* block) {
    platform::release(block);
}

void save_preset_block(void* block, const char* value_name, uint32_t size) {
    if (block == nullptr) {
        return;
    }
    HKEY key = open_preset_key_for_save();
    if (key == nullptr) {
        return;
    }
    if (!unread_and_unchanged(block, size)) {
        write_preset_value(key, value_name, block, size);
        mark_unread(block, size, false);
    }
    close_preset_key(key);
}

} // namespace radio

#include "preset_store.h"

#include <cstdlib>
#include <cstring>

namespace radio {

namespace {

// The one key of all four radios, below HKEY_CURRENT_USER.
constexpr char preset_key[] = "SOFTWARE\\Tovrin";

// Shows a registry failure; returns when the user presses OK.
void show_registry_error(const char* text) {
    MessageBoxA(nullptr, text, "Tovrin Gauge Error", MB_OK);
}

// A block of `size` bytes. Without even that much memory the host can't go
// on either, so there is nothing better to do than stop.
void* allocate_record(uint32_t size) {
    void* block = std::malloc(size);
    if (block == nullptr) {
        std::abort();
    }
    return block;
}

} // namespace

HKEY open_preset_key_for_load() {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, preset_key, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        show_registry_error("Open Registry Create");
        return nullptr;
    }
    return key;
}

HKEY open_preset_key_for_save() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, preset_key, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) {
        show_registry_error("Open Registry Write");
        return nullptr;
    }
    return key;
}

// The size query first; the block is made only for a value of the record's
// size, and dropped again if the second query doesn't fill it exactly.
void* read_preset_value(HKEY key, const char* value_name, uint32_t size) {
    DWORD stored_size = 0;
    if (RegQueryValueExA(key, value_name, nullptr, nullptr, nullptr, &stored_size) !=
            ERROR_SUCCESS ||
        stored_size != size) {
        return nullptr;
    }
    void* block = allocate_record(size);
    DWORD filled = size;
    if (RegQueryValueExA(key, value_name, nullptr, nullptr, static_cast<BYTE*>(block), &filled) !=
            ERROR_SUCCESS ||
        filled != size) {
        std::free(block);
        return nullptr;
    }
    return block;
}

void write_preset_value(HKEY key, const char* value_name, const void* record, uint32_t size) {
    RegSetValueExA(key, value_name, 0, REG_BINARY, static_cast<const BYTE*>(record), size);
}

void close_preset_key(HKEY key) {
    RegCloseKey(key);
}

void* load_preset_block(void* previous, const char* value_name, uint32_t size,
                        const void* defaults) {
    std::free(previous);
    HKEY key = open_preset_key_for_load();
    void* record = key == nullptr ? nullptr : read_preset_value(key, value_name, size);
    if (record == nullptr) {
        record = allocate_record(size);
        std::memcpy(record, defaults, size);
    }
    if (key != nullptr) {
        close_preset_key(key);
    }
    return record;
}

void save_preset_block(void* record, const char* value_name, uint32_t size) {
    if (record == nullptr) {
        return;
    }
    HKEY key = open_preset_key_for_save();
    if (key != nullptr) {
        write_preset_value(key, value_name, record, size);
        close_preset_key(key);
    }
    std::free(record);
}

} // namespace radio

// The preset store: each radio's standby record, kept between runs as a
// REG_BINARY value under HKEY_CURRENT_USER\SOFTWARE\Tovrin ("TOVRINRAD201"
// ADF, "TOVRINRAD301" COM, "TOVRINRAD401" NAV1, "TOVRINRAD501" NAV2). The
// stored bytes are the record's bytes in memory. No key stays open between
// calls. Registry failures show a modal box captioned "Tovrin Gauge Error"
// and the radio carries on.
//
// A radio keeps its record through one module-wide pointer, the module's only
// heap block:
//
//   struct AdfPreset { FrequencyBcd standby_main; FrequencyBcd standby_ext; };
//   AdfPreset* adf_preset = nullptr;
//   load_preset(adf_preset, "TOVRINRAD201", AdfPreset{.standby_main = 0x200, .standby_ext = 0x1});
//   ...  // mouse routines and readouts use adf_preset->standby_main in place
//   save_preset(adf_preset, "TOVRINRAD201");  // at kill: stored, released, null again
#pragma once

#include "platform/winapi.h"

#include <cstdint>
#include <type_traits>

namespace radio {

// Opens the key for reading and writing, creating it when absent. On failure
// shows "Open Registry Create" and gives null.
HKEY open_preset_key_for_load();

// Opens the existing key for writing only. On failure shows "Open Registry
// Write" and gives null.
HKEY open_preset_key_for_save();

// A new block holding the value's bytes, whatever its registry type, or null
// when the value is missing or unreadable. A stored value of any length other
// than `size` counts as missing (and is left as it is), so a record always has
// the radio's own size.
void* read_preset_value(HKEY key, const char* value_name, uint32_t size);

// Stores `size` bytes of `record` as REG_BINARY. A failure isn't reported: the
// registry keeps what it had.
void write_preset_value(HKEY key, const char* value_name, const void* record, uint32_t size);

// Closes a key that one of the open routines gave.
void close_preset_key(HKEY key);

// Releases `previous` (null for none) and gives the new record: the stored
// value when there is one of the right size, else a copy of `defaults`.
void* load_preset_block(void* previous, const char* value_name, uint32_t size,
                        const void* defaults);

// Stores `record` under `value_name` when the key opens, then releases the
// record. A null record (nothing loaded since the last save) is left alone:
// no registry call, no message.
void save_preset_block(void* record, const char* value_name, uint32_t size);

// Called by a radio's initialize: replaces `record` (releasing any earlier one)
// with the stored record or a copy of `defaults`.
template <typename Record>
void load_preset(Record*& record, const char* value_name, const Record& defaults) {
    static_assert(std::is_trivially_copyable_v<Record>);
    record = static_cast<Record*>(load_preset_block(record, value_name, sizeof(Record), &defaults));
}

// Called by a radio's kill: stores `record`, releases it and sets it to null.
template <typename Record> void save_preset(Record*& record, const char* value_name) {
    save_preset_block(record, value_name, sizeof(Record));
    record = nullptr;
}

} // namespace radio

// The preset store: each radio's standby record, kept between runs as a
// REG_BINARY value under HKEY_CURRENT_USER\SOFTWARE\Tovrin ("TOVRINRAD201"
// ADF, "TOVRINRAD301" COM, "TOVRINRAD401" NAV1, "TOVRINRAD501" NAV2: the
// names in preset_names.h). The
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
//   save_preset(adf_preset, "TOVRINRAD201");  // at kill: stored
//   release_preset(adf_preset);               // once nothing can reach it: null again
//
// A message box is modal but keeps the panel thread's messages flowing, so
// the host may run the gauge's update and mouse functions while one is up.
// The record therefore exists (holding the defaults) from the radio's install
// (prepare_preset) or at the latest before the first registry call of the
// first load, stays at the same address until it is released after kill,
// and a later load changes it in place.
//
// A load that could not read the stored value (no key, a failed query, a
// value of another size) remembers so in the block, after the record: the
// save at kill then writes only if the pilot changed the record, so that a
// value stored in an earlier flight is never replaced by defaults that were
// never read from the store. It still opens the key, so a key that can't be
// written is reported as before.
#pragma once

#include "platform/winapi.h"
#include "radio/preset_names.h"

#include <cstdint>
#include <type_traits>

namespace radio {

// Opens the key for reading and writing, creating it when absent. On failure
// shows "Open Registry Create" and gives null.
HKEY open_preset_key_for_load();

// Opens the existing key for writing only. On failure shows "Open Registry
// Write" and gives null.
HKEY open_preset_key_for_save();

// What reading a stored value gave.
enum class PresetRead {
    read,      // the value's bytes are in the record
    missing,   // there is no such value (first run, or removed)
    unreadable // a failed query, or a value of another length (left as it is)
};

// Copies the value's bytes, whatever its registry type, into `record` when
// the value has exactly `size` bytes, so a record always has the radio's own
// size. The record is untouched unless the value was read.
PresetRead read_preset_value(HKEY key, const char* value_name, uint32_t size, void* record);

// Stores `size` bytes of `record` as REG_BINARY. A failure isn't reported: the
// registry keeps what it had.
void write_preset_value(HKEY key, const char* value_name, const void* record, uint32_t size);

// Closes a key that one of the open routines gave.
void close_preset_key(HKEY key);

// A new block holding a copy of `defaults` as its record, and marked as not
// read from the store. No registry call.
void* new_preset_block(uint32_t size, const void* defaults);

// Fills the record of `block` in place from the stored value when there is
// one of the right size, else from `defaults`. May show "Open Registry
// Create" while the block holds its previous content.
void load_preset_block(void* block, const char* value_name, uint32_t size, const void* defaults);

// Stores the record of `block` under `value_name` when the key opens, unless
// the load could not read the stored value and the record is unchanged since.
// A null block (nothing loaded since the release) is left alone: no registry
// call, no message. The block stays as it is.
void save_preset_block(void* block, const char* value_name, uint32_t size);

// Gives back a block that new_preset_block made; null is left alone.
void release_preset_block(void* block);

// Called by a radio's install, before its mouse map is registered, and again
// by the load: makes the record, holding the defaults, if there is none yet.
template <typename Record> void prepare_preset(Record*& record, const Record& defaults) {
    static_assert(std::is_trivially_copyable_v<Record>);
    if (record == nullptr) {
        record = static_cast<Record*>(new_preset_block(sizeof(Record), &defaults));
    }
}

// Called by a radio's initialize: makes the record if there is none yet, then
// fills it from the store or the defaults.
template <typename Record>
void load_preset(Record*& record, const char* value_name, const Record& defaults) {
    prepare_preset(record, defaults);
    load_preset_block(record, value_name, sizeof(Record), &defaults);
}

// Called by a radio's kill: stores `record`; it stays readable.
template <typename Record> void save_preset(Record* record, const char* value_name) {
    save_preset_block(record, value_name, sizeof(Record));
}

// Called by a radio's kill once its map and elements are gone: releases the
// record and sets the pointer to null.
template <typename Record> void release_preset(Record*& record) {
    release_preset_block(record);
    record = nullptr;
}

} // namespace radio

// The preset store against whatever the registry holds: the key present or
// not, the radio's value of any type and length (its name in any letter case),
// and each kind of refusal. A loaded record always has the radio's full size
// and holds the stored bytes exactly when they are of that size, else the
// defaults; a save stores exactly the record, or leaves the registry as it
// was; the message boxes come exactly when a key can't be had.
#include "fuzz/support.h"
#include "platform/host_hooks.h"
#include "radio/preset_store.h"

#include <optional>
#include <vector>

namespace {

// The ADF's record and a one-word record (COM and NAV).
struct AdfPreset {
    uint32_t standby_main;
    uint32_t standby_ext;
};
struct WordPreset {
    uint32_t standby;
};

constexpr const char* preset_key = "SOFTWARE\\Tovrin";
constexpr AdfPreset adf_defaults = {.standby_main = 0x200, .standby_ext = 0x1};
constexpr WordPreset word_defaults = {.standby = 0x118000};

// Counts the boxes the store shows.
int boxes_shown = 0;
int count_box(const char*, const char*, unsigned, void*) {
    ++boxes_shown;
    return IDOK;
}

// The value's bytes as the registry holds them now, or none (the key is
// never created here).
std::optional<std::vector<uint8_t>> stored_value(const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, preset_key, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::optional<std::vector<uint8_t>> bytes;
    DWORD size = 0;
    if (RegQueryValueExA(key, name, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
        bytes.emplace(size);
        FUZZ_CHECK(RegQueryValueExA(key, name, nullptr, nullptr, bytes->data(), &size) ==
                   ERROR_SUCCESS);
    }
    RegCloseKey(key);
    return bytes;
}

// Whether a record holds exactly `bytes`.
template <typename Record> bool holds(const Record& record, const std::vector<uint8_t>& bytes) {
    return bytes.size() == sizeof record && std::memcmp(&record, bytes.data(), sizeof record) == 0;
}

// Loads and saves `Record` under `name` with the registry refusing `deny`,
// the key present beforehand or not, and `changes` XOR-ed into the record
// between load and save.
template <typename Record>
void load_and_save(const char* name, const Record& defaults, platform::RegistryDeny deny,
                   bool key_existed, const Record& changes) {
    using platform::RegistryDeny;
    const std::optional<std::vector<uint8_t>> before = stored_value(name);
    platform::registry_deny(deny);
    boxes_shown = 0;

    Record* record = nullptr;
    for (int load = 0; load < 2; ++load) { // the second load refills the same record
        radio::load_preset(record, name, defaults);
        FUZZ_CHECK(record != nullptr);
        const Record loaded = *record; // all of it must be readable
        const bool from_registry =
            deny != RegistryDeny::create && before && before->size() == sizeof(Record);
        FUZZ_CHECK(from_registry ? holds(loaded, *before)
                                 : std::memcmp(&loaded, &defaults, sizeof loaded) == 0);
    }
    const bool load_box = deny == RegistryDeny::create;
    FUZZ_CHECK(boxes_shown == (load_box ? 2 : 0));

    Record written = *record;
    auto* bytes = reinterpret_cast<uint8_t*>(&written);
    for (size_t i = 0; i < sizeof written; ++i) {
        bytes[i] ^= reinterpret_cast<const uint8_t*>(&changes)[i];
    }
    *record = written;
    radio::save_preset(record, name);
    radio::release_preset(record);
    FUZZ_CHECK(record == nullptr);

    const bool key_exists = key_existed || deny != RegistryDeny::create;
    const bool save_box = deny == RegistryDeny::open || !key_exists;
    FUZZ_CHECK(boxes_shown == (load_box ? 2 : 0) + (save_box ? 1 : 0));
    platform::registry_deny(RegistryDeny::none);
    const std::optional<std::vector<uint8_t>> after = stored_value(name);
    // A value the load could not read is replaced only by the pilot's change.
    const bool unread =
        deny == RegistryDeny::create || (before && before->size() != sizeof(Record));
    const Record unchanged{};
    const bool changed = std::memcmp(&changes, &unchanged, sizeof changes) != 0;
    if (!save_box && deny != RegistryDeny::set && !(unread && !changed)) {
        FUZZ_CHECK(after && holds(written, *after));
    } else {
        FUZZ_CHECK(after == before);
    }
}

} // namespace

// Input: a flags byte (bit 0 create the key, bit 1 store a value in it, bit 2
// store it under a lower-case name, bits 3-4 the refusal, bit 5 a one-word
// record instead of the ADF's), the value's type (32 bits), its length (a
// byte), the changes to the record (8 bytes), then the value's bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in{data, size};
    const auto flags = fuzz::take<uint8_t>(in);
    const auto type = fuzz::take<uint32_t>(in);
    const auto length = fuzz::take<uint8_t>(in);
    const auto changes = fuzz::take<AdfPreset>(in);
    const std::string_view bytes = fuzz::take_bytes(in, length);

    const bool create_key = (flags & 1) != 0;
    const bool word_record = (flags & 0x20) != 0;
    const char* name = word_record ? "TOVRINRAD301" : "TOVRINRAD201";
    const auto deny = static_cast<platform::RegistryDeny>((flags >> 3) & 3);

    platform::registry_use_memory();
    platform::registry_deny(platform::RegistryDeny::none);
    platform::set_message_box_handler(count_box, nullptr);
    if (create_key) {
        HKEY key = nullptr;
        FUZZ_CHECK(RegCreateKeyExA(HKEY_CURRENT_USER, preset_key, 0, nullptr, 0, KEY_ALL_ACCESS,
                                   nullptr, &key, nullptr) == ERROR_SUCCESS);
        if ((flags & 2) != 0) {
            const char* stored_name =
                (flags & 4) != 0 ? (word_record ? "tovrinrad301" : "tovrinrad201") : name;
            FUZZ_CHECK(RegSetValueExA(key, stored_name, 0, type,
                                      reinterpret_cast<const BYTE*>(bytes.data()),
                                      static_cast<DWORD>(bytes.size())) == ERROR_SUCCESS);
        }
        RegCloseKey(key);
    }
    if (word_record) {
        load_and_save(name, word_defaults, deny, create_key,
                      WordPreset{.standby = changes.standby_main});
    } else {
        load_and_save(name, adf_defaults, deny, create_key, changes);
    }
    platform::set_message_box_handler(nullptr, nullptr);
    return 0;
}

// The preset store against the native registry stand-in: what it calls, what
// it shows, and what ends up stored.
#include "platform/host_hooks.h"
#include "radio/bcd.h"
#include "radio/preset_store.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace radio;
using platform::RegistryOp;
using platform::RegistryRecord;
using Bytes = std::vector<uint8_t>;

namespace {

// The ADF's record: standby main word, then standby extension word.
struct AdfPreset {
    FrequencyBcd standby_main;
    FrequencyBcd standby_ext;
};

constexpr AdfPreset adf_defaults = {.standby_main = 0x200, .standby_ext = 0x1};
constexpr char adf_name[] = "TOVRINRAD201";
// The default record as it lies in the registry, each word low byte first: 0x200 gives 00 02 00 00
// and 0x1 gives 01 00 00 00.
const Bytes adf_default_bytes = {0x00, 0x02, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};

struct Message {
    std::string caption;
    std::string text;
    unsigned style;
    bool operator==(const Message&) const = default;
};

// The box a load shows when its key can't be created or opened. The comparison covers caption,
// text and style, so a change to any of them fails the tests.
const Message create_failed = {
    .caption = "Tovrin Gauge Error", .text = "Open Registry Create", .style = MB_OK};
const Message write_failed = {
    .caption = "Tovrin Gauge Error", .text = "Open Registry Write", .style = MB_OK};

// A stored value as read back.
struct Stored {
    DWORD type;
    Bytes bytes;
    bool operator==(const Stored&) const = default;
};

// Wraps expected bytes with the type a save writes, so comparing against it checks the stored type
// as well as the content.
Stored binary(const Bytes& bytes) {
    return {.type = REG_BINARY, .bytes = bytes};
}

// Runs each test on a fresh in-memory hive, recording every registry call and
// message box, and checks at the end that every key opened was closed.
class PresetStore : public ::testing::Test {
  protected:
    // The hooks are set through free functions and outlive a test, so each test starts from an
    // empty hive with no denial left over. The fixture goes along as the user pointer, which the
    // static callbacks cast back.
    void SetUp() override {
        platform::registry_use_memory();
        platform::registry_deny(platform::RegistryDeny::none);
        platform::set_registry_observer(&PresetStore::observe, this);
        platform::set_message_box_handler(&PresetStore::answer, this);
    }

    // Unhooks before the fixture is destroyed, as the callbacks hold a pointer to it, then
    // balances the recorded opens and closes. A test that clears calls must do so while no key is
    // open, or the sum is off.
    void TearDown() override {
        platform::set_registry_observer(nullptr, nullptr);
        platform::set_message_box_handler(nullptr, nullptr);
        platform::registry_deny(platform::RegistryDeny::none);
        int open = 0;
        for (const RegistryRecord& call : calls) {
            const bool opens = call.op == RegistryOp::create || call.op == RegistryOp::open;
            // A refused create or open hands out no key, so just the successful calls count:
            // "create 5" alone adds nothing, "open 0" and "close 0" cancel out.
            if (call.status == ERROR_SUCCESS && (opens || call.op == RegistryOp::close)) {
                open += opens ? 1 : -1;
            }
        }
        EXPECT_EQ(open, 0) << "keys left open";
    }

    // Stores a value as another program would; not recorded.
    void store(const char* name, const Bytes& bytes, DWORD type = REG_BINARY) {
        // The observer still records the calls made here; cutting the list back to this length at
        // the end hides them from trace() and from the balance in TearDown.
        const size_t before = calls.size();
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Tovrin", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(
            RegSetValueExA(key, name, 0, type, bytes.data(), static_cast<DWORD>(bytes.size())),
            ERROR_SUCCESS);
        RegCloseKey(key);
        calls.resize(before);
    }

    // The value as stored, if there is one; not recorded.
    std::optional<Stored> stored(const char* name) {
        const size_t before = calls.size();
        std::optional<Stored> value;
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Tovrin", 0, KEY_ALL_ACCESS, &key) ==
            ERROR_SUCCESS) {
            // 2 MiB is more than the largest value a test stores (1 MiB), so the read back isn't
            // cut short. The query then sets size to the real length, to which the buffer shrinks.
            Stored found{.type = 0, .bytes = Bytes(2u << 20)};
            DWORD size = static_cast<DWORD>(found.bytes.size());
            if (RegQueryValueExA(key, name, nullptr, &found.type, found.bytes.data(), &size) ==
                ERROR_SUCCESS) {
                found.bytes.resize(size);
                value = found;
            }
            RegCloseKey(key);
        }
        calls.resize(before);
        return value;
    }

    // The recorded calls as "op [name] status", e.g. "query TOVRINRAD201 2".
    std::vector<std::string> trace() const {
        // Indexed by the numeric value of RegistryOp, so the order here must follow that
        // enumeration.
        static const char* const ops[] = {"create", "open", "query", "set", "close"};
        std::vector<std::string> lines;
        for (const RegistryRecord& call : calls) {
            std::string line = ops[static_cast<int>(call.op)];
            if (!call.name.empty()) {
                line += " " + call.name;
            }
            lines.push_back(line + " " + std::to_string(call.status));
        }
        return lines;
    }

    std::vector<RegistryRecord> calls;
    std::vector<Message> messages;
    // Run once, from inside the next successful size-only query.
    std::function<void()> during_size_query;
    // Run inside every message box, as the host's frames run while a modal
    // box dispatches the panel thread's messages.
    std::function<void()> while_box_is_up;

  private:
    // Records the call first and runs the hook after it. A store() made from the hook therefore
    // counts this query among the calls to keep, and trims just its own.
    static void observe(const RegistryRecord& record, void* user) {
        auto* self = static_cast<PresetStore*>(user);
        self->calls.push_back(record);
        // A successful query that carries no bytes is one that asked for the size; the status
        // check leaves out a query for a missing value.
        if (record.op == RegistryOp::query && record.bytes.empty() &&
            record.status == ERROR_SUCCESS && self->during_size_query) {
            // Empties the hook before calling it: the hook's own registry calls come back into
            // observe, and must not start it again.
            std::exchange(self->during_size_query, nullptr)();
        }
    }

    // Notes the box, then runs the test's hook before returning, so the hook sees the record as it
    // is while the caller still waits for the answer.
    static int answer(const char* caption, const char* text, unsigned style, void* user) {
        auto* self = static_cast<PresetStore*>(user);
        self->messages.push_back({.caption = caption, .text = text, .style = style});
        if (self->while_box_is_up) {
            self->while_box_is_up();
        }
        return IDOK;
    }
};

// With nothing stored, the load hands out the defaults without writing them; the value first
// appears with the save, even though the record is unchanged.
TEST_F(PresetStore, FirstRunCreatesTheKeyQuietlyAndStoresTheDefaults) {
    AdfPreset* adf = nullptr;
    load_preset(adf, adf_name, adf_defaults);

    ASSERT_NE(adf, nullptr);
    EXPECT_EQ(adf->standby_main, 0x200u);
    EXPECT_EQ(adf->standby_ext, 0x1u);
    // Status 2 is ERROR_FILE_NOT_FOUND. With no value there, no second query follows.
    EXPECT_EQ(trace(), (std::vector<std::string>{"create 0", "query TOVRINRAD201 2", "close 0"}));
    EXPECT_EQ(calls[0].key, "HKEY_CURRENT_USER\\SOFTWARE\\Tovrin");
    EXPECT_EQ(stored(adf_name), std::nullopt);

    calls.clear();
    save_preset(adf, adf_name);
    release_preset(adf);

    EXPECT_EQ(adf, nullptr);
    EXPECT_EQ(trace(), (std::vector<std::string>{"open 0", "set TOVRINRAD201 0", "close 0"}));
    EXPECT_EQ(calls[0].key, "HKEY_CURRENT_USER\\SOFTWARE\\Tovrin");
    EXPECT_EQ(stored(adf_name), binary(adf_default_bytes));
    EXPECT_TRUE(messages.empty());
}

// The second case holds digits that aren't decimal (0xFFFFFFB0), which must pass through
// unchanged: neither load nor save corrects a stored word.
TEST_F(PresetStore, StoredRecordLoadsAsIsAndSavesBackTheSameBytes) {
    struct Case {
        Bytes bytes;
        AdfPreset record;
    };
    const Case cases[] = {
        {.bytes = {0x99, 0x06, 0x00, 0x00, 0x09, 0x01, 0x00, 0x00},
         .record = {.standby_main = 0x699, .standby_ext = 0x109}},
        {.bytes = {0xB0, 0xFF, 0xFF, 0xFF, 0x10, 0x00, 0x00, 0x00},
         .record = {.standby_main = 0xFFFFFFB0, .standby_ext = 0x10}},
    };
    for (const Case& c : cases) {
        store(adf_name, c.bytes);
        calls.clear();
        AdfPreset* adf = nullptr;
        load_preset(adf, adf_name, adf_defaults);
        ASSERT_NE(adf, nullptr);
        EXPECT_EQ(adf->standby_main, c.record.standby_main);
        EXPECT_EQ(adf->standby_ext, c.record.standby_ext);
        // The first query asks for the size, the second fetches the bytes, which happens once the
        // size has matched the record's.
        EXPECT_EQ(trace(), (std::vector<std::string>{"create 0", "query TOVRINRAD201 0",
                                                     "query TOVRINRAD201 0", "close 0"}));
        save_preset(adf, adf_name);
        release_preset(adf);
        EXPECT_EQ(stored(adf_name), binary(c.bytes));
    }
}

// After each radio's save the whole map is compared again, so a save under a wrong name shows up
// as a change in another radio's value.
TEST_F(PresetStore, EachRadioReadsAndWritesOnlyItsOwnValue) {
    std::map<std::string, Bytes> expected = {
        {adf_name, adf_default_bytes},
        {"TOVRINRAD301", {0x00, 0x80, 0x11, 0x00}},
        {"TOVRINRAD401", {0x00, 0x08, 0x00, 0x00}},
        {"TOVRINRAD501", {0x50, 0x10, 0x00, 0x00}},
    };
    for (const auto& [name, bytes] : expected) {
        store(name.c_str(), bytes);
    }
    const char* const radios[] = {"TOVRINRAD301", "TOVRINRAD401", "TOVRINRAD501"};
    for (const char* radio : radios) {
        FrequencyBcd* standby = nullptr;
        load_preset(standby, radio, FrequencyBcd{0x118000});
        ASSERT_NE(standby, nullptr);
        // Views the standby word as its four bytes in memory, to compare them with the stored ones
        // in the same order.
        EXPECT_EQ(
            Bytes(reinterpret_cast<uint8_t*>(standby), reinterpret_cast<uint8_t*>(standby + 1)),
            expected[radio]);
        *standby = 0x12345;
        save_preset(standby, radio);
        release_preset(standby);
        // 0x12345 is 0x00012345 as a full word, stored low byte first: 45 23 01 00.
        expected[radio] = {0x45, 0x23, 0x01, 0x00};

        for (const auto& [name, bytes] : expected) {
            EXPECT_EQ(stored(name.c_str()), binary(bytes)) << name << " after saving " << radio;
        }
    }
}

// Status 5 is ERROR_ACCESS_DENIED. A refused create ends the load before any query, and a refused
// open ends the save before any set, so neither leaves a key to close.
TEST_F(PresetStore, ReadOnlyKeyGivesBothMessagesAndKeepsTheStoredValue) {
    const Bytes kept = {0x99, 0x06, 0x00, 0x00, 0x09, 0x01, 0x00, 0x00};
    store(adf_name, kept);

    platform::registry_deny(platform::RegistryDeny::create);
    AdfPreset* adf = nullptr;
    load_preset(adf, adf_name, adf_defaults);

    ASSERT_NE(adf, nullptr);
    EXPECT_EQ(adf->standby_main, 0x200u) << "defaults, not the stored value";
    EXPECT_EQ(adf->standby_ext, 0x1u);
    EXPECT_EQ(trace(), (std::vector<std::string>{"create 5"}));
    EXPECT_EQ(messages, (std::vector<Message>{create_failed}));

    // The load creates its key but the save opens it, so the denial has to move to the other call.
    platform::registry_deny(platform::RegistryDeny::open);
    // Makes the record differ from the defaults, so that the save has a change to write and has to
    // report that it can't.
    adf->standby_main = 0x300;
    save_preset(adf, adf_name);
    release_preset(adf);

    EXPECT_EQ(adf, nullptr);
    EXPECT_EQ(trace(), (std::vector<std::string>{"create 5", "open 5"}));
    EXPECT_EQ(messages, (std::vector<Message>{create_failed, write_failed}));
    // stored() opens the key itself, so with the denial still on it would find no value.
    platform::registry_deny(platform::RegistryDeny::none);
    EXPECT_EQ(stored(adf_name), binary(kept));
}

// The key opens but the set is refused with status 5. Unlike a refused open this shows no box, and
// the key must still be closed.
TEST_F(PresetStore, FailedWriteIsSilentAndKeepsTheStoredValue) {
    const Bytes kept = {0x00, 0x80, 0x11, 0x00};
    store("TOVRINRAD301", kept);
    FrequencyBcd* standby = nullptr;
    load_preset(standby, "TOVRINRAD301", FrequencyBcd{0x118000});
    *standby = 0x12000;

    platform::registry_deny(platform::RegistryDeny::set);
    calls.clear();
    save_preset(standby, "TOVRINRAD301");
    release_preset(standby);

    EXPECT_EQ(trace(), (std::vector<std::string>{"open 0", "set TOVRINRAD301 5", "close 0"}));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(stored("TOVRINRAD301"), binary(kept));
}

TEST_F(PresetStore, ValueOfAnotherLengthGivesDefaultsAndIsKept) {
    // The record is 8 bytes: 7 and 9 miss it by one, 4 is exactly one of its two words, and 1 MiB
    // is far too long to fetch.
    const size_t sizes[] = {0, 4, 7, 9, 64, 1u << 20};
    for (const size_t size : sizes) {
        Bytes odd(size);
        for (size_t i = 0; i < size; ++i) {
            // Gives 1, 8, 15 and so on, wrapping at 256, so a load that copied part of the value
            // would not end up with the defaults.
            odd[i] = static_cast<uint8_t>(i * 7 + 1);
        }
        store(adf_name, odd);
        calls.clear();

        AdfPreset* adf = nullptr;
        load_preset(adf, adf_name, adf_defaults);
        ASSERT_NE(adf, nullptr);
        EXPECT_EQ(adf->standby_main, 0x200u) << size << " bytes";
        EXPECT_EQ(adf->standby_ext, 0x1u) << size << " bytes";
        EXPECT_EQ(trace(),
                  (std::vector<std::string>{"create 0", "query TOVRINRAD201 0", "close 0"}))
            << "only the size is asked for";
        EXPECT_EQ(stored(adf_name), binary(odd)) << "left as it was";

        // The record still equals the defaults, so this save must not put 8 default bytes over a
        // value the load couldn't use.
        save_preset(adf, adf_name);
        release_preset(adf);
        EXPECT_EQ(stored(adf_name), binary(odd)) << "never read, never changed: kept";
    }
    EXPECT_TRUE(messages.empty());
}

// The load goes by length and not by type: the bytes 25 83 01 00 read as the word 0x18325.
TEST_F(PresetStore, ValueOfAnotherTypeLoadsAsRawBytes) {
    constexpr DWORD reg_dword = 4;
    store("TOVRINRAD301", {0x25, 0x83, 0x01, 0x00}, reg_dword);
    FrequencyBcd* standby = nullptr;
    load_preset(standby, "TOVRINRAD301", FrequencyBcd{0x118000});
    ASSERT_NE(standby, nullptr);
    EXPECT_EQ(*standby, 0x18325u);

    save_preset(standby, "TOVRINRAD301");

    release_preset(standby);
    // The bytes stay the same but the type becomes REG_BINARY, as binary() expects.
    EXPECT_EQ(stored("TOVRINRAD301"), binary({0x25, 0x83, 0x01, 0x00}));
}

TEST_F(PresetStore, ValueChangingBetweenTheTwoQueriesGivesDefaults) {
    // Longer: the second query can't fit it; shorter: it doesn't fill the record.
    const Bytes replacements[] = {Bytes(12, 0x77), Bytes(4, 0x77)};
    for (const Bytes& replacement : replacements) {
        store(adf_name, {0x99, 0x06, 0x00, 0x00, 0x09, 0x01, 0x00, 0x00});
        // Runs between the size query and the read, so the load has seen 8 bytes and then meets 12
        // or 4.
        during_size_query = [&] { store(adf_name, replacement); };
        calls.clear();

        AdfPreset* adf = nullptr;
        load_preset(adf, adf_name, adf_defaults);
        ASSERT_NE(adf, nullptr);
        EXPECT_EQ(adf->standby_main, 0x200u) << replacement.size() << " bytes";
        EXPECT_EQ(adf->standby_ext, 0x1u) << replacement.size() << " bytes";
        // Index 0 is the create, 1 the size query, 2 the read. Twelve bytes don't fit the 8-byte
        // record, giving 234 (ERROR_MORE_DATA); four do fit and give 0, so the load must also
        // check the length it got back.
        EXPECT_EQ(trace().at(2),
                  replacement.size() > 8 ? "query TOVRINRAD201 234" : "query TOVRINRAD201 0");
        release_preset(adf);
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(PresetStore, LaterLoadReplacesTheRecordFromTheRegistry) {
    store(adf_name, {0x99, 0x06, 0x00, 0x00, 0x09, 0x01, 0x00, 0x00});
    AdfPreset* adf = nullptr;
    load_preset(adf, adf_name, adf_defaults);
    // An edit that isn't saved; the second load must overwrite it with the stored 0x699.
    adf->standby_main = 0x400;

    load_preset(adf, adf_name, adf_defaults);
    EXPECT_EQ(adf->standby_main, 0x699u);
    save_preset(adf, adf_name);
    release_preset(adf);
}

TEST_F(PresetStore, RecordStaysReadableWhileABoxIsUp) {
    // What the gauge's update and mouse functions would read while the box is
    // up: the record at that moment, copied whole (a freed one trips ASan).
    AdfPreset* adf = nullptr;
    std::vector<std::optional<AdfPreset>> seen;
    // Captures the test's pointer by reference, so it shows what adf holds at that moment. The
    // load must therefore have set it before the box comes up.
    while_box_is_up = [&] {
        seen.push_back(adf != nullptr ? std::optional<AdfPreset>(*adf) : std::nullopt);
    };
    platform::registry_deny(platform::RegistryDeny::create);

    load_preset(adf, adf_name, adf_defaults); // the first load: no record before it
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_TRUE(seen[0].has_value()) << "no record while the first load's box is up";
    EXPECT_EQ(seen[0]->standby_main, 0x200u);

    adf->standby_main = 0x400;
    AdfPreset* const first = adf;
    // The box comes up before the defaults are copied in: the hook still sees 0x400, and the
    // record reads 0x200 once the load returns.
    load_preset(adf, adf_name, adf_defaults); // a later load: the pilot's record stays
    ASSERT_EQ(seen.size(), 2u);
    ASSERT_TRUE(seen[1].has_value());
    EXPECT_EQ(seen[1]->standby_main, 0x400u);
    // The address must not change, as a reader may hold it while the box is up.
    EXPECT_EQ(adf, first) << "reloaded in place";
    EXPECT_EQ(adf->standby_main, 0x200u);

    platform::registry_deny(platform::RegistryDeny::open);
    // The save leaves the record alone even when it fails; release_preset is what frees it and
    // clears the pointer.
    save_preset(adf, adf_name);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen[2].has_value()) << "no record while the save's box is up";
    EXPECT_NE(adf, nullptr);
    release_preset(adf);
    EXPECT_EQ(adf, nullptr);
}

TEST_F(PresetStore, ValueTheLoadCouldNotReadIsOnlyReplacedByThePilotsChange) {
    const Bytes kept = {0x99, 0x06, 0x00, 0x00, 0x09, 0x01, 0x00, 0x00};
    struct Case {
        const char* what;
        bool load_denied; // else the second query finds the value grown
        bool pilot_changes;
        Bytes after;
    };
    const Case cases[] = {
        {.what = "no key at load", .load_denied = true, .pilot_changes = false, .after = kept},
        {.what = "query failed", .load_denied = false, .pilot_changes = false, .after = kept},
        {.what = "no key at load, then tuned",
         .load_denied = true,
         .pilot_changes = true,
         .after = {0x00, 0x03, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        store(adf_name, kept);
        platform::registry_deny(c.load_denied ? platform::RegistryDeny::create
                                              : platform::RegistryDeny::none);
        if (!c.load_denied) {
            // The value grows to 12 bytes after its size was read, so the second query fails with
            // status 234.
            during_size_query = [&] { store(adf_name, Bytes(12, 0x77)); };
        }
        AdfPreset* adf = nullptr;
        load_preset(adf, adf_name, adf_defaults);
        platform::registry_deny(platform::RegistryDeny::none);
        // Puts the original value back, since the hook may have replaced it. The denial has to be
        // lifted first, because store() creates the key.
        store(adf_name, kept);
        if (c.pilot_changes) {
            // The saved record is the defaults with this change, 0x300 and 0x1, and takes nothing
            // from the stored 0x699 and 0x109.
            adf->standby_main = 0x300;
        }
        save_preset(adf, adf_name);
        release_preset(adf);
        EXPECT_EQ(stored(adf_name), binary(c.after)) << c.what;
    }
}

// Both calls must accept a null record, as when no load came first: the save doesn't even open the
// key.
TEST_F(PresetStore, SaveWithNoRecordDoesNothing) {
    AdfPreset* adf = nullptr;
    save_preset(adf, adf_name);
    release_preset(adf);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(messages.empty());
}

} // namespace

// The registry stand-in answers the calls as Windows does, reports each one to
// the observer and refuses what the host denies.
#include "platform/host_hooks.h"
#include "platform/winapi.h"

#include <gtest/gtest.h>

#include <vector>

using platform::RegistryDeny;
using platform::RegistryOp;
using platform::RegistryRecord;
using Bytes = std::vector<uint8_t>;

namespace {

// The one right a read needs: a handle opened with this alone answers queries and refuses sets.
constexpr REGSAM key_query_value = 0x0001;

// The hive, the denial and the observer belong to the platform, not to the fixture, so SetUp puts
// all three in a known state for each test. GoogleTest makes a new fixture object per test, so
// calls starts empty; calls made through the helpers are recorded in it too.
class Registry : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::registry_use_memory();
        platform::registry_deny(RegistryDeny::none);
        platform::set_registry_observer(
            [](const RegistryRecord& record, void* user) {
                // user is the this pointer given at registration. The record is copied, so it can
                // be compared after the observed call has returned.
                static_cast<Registry*>(user)->calls.push_back(record);
            },
            this);
    }
    void TearDown() override {
        // The platform holds a raw pointer to this fixture, so it must be dropped before the
        // object is destroyed.
        platform::set_registry_observer(nullptr, nullptr);
        platform::registry_deny(RegistryDeny::none);
    }

    // Creates (or opens) a key below HKEY_CURRENT_USER with all access.
    HKEY create(const char* path, LONG expected = ERROR_SUCCESS, DWORD* disposition = nullptr) {
        // Starts null so that a refused create gives null back, which BadPathsAreRefused checks.
        HKEY key = nullptr;
        // An EXPECT, since GoogleTest's ASSERT macros can't be used in a function that returns a
        // value; a mismatch fails the test but the caller goes on with whatever key came back.
        EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, &key, disposition),
                  expected)
            << path;
        return key;
    }

    // Unlike create, this checks nothing itself: the caller compares the status.
    LONG open(const char* path, REGSAM access, HKEY* key) {
        return RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, access, key);
    }

    LONG set(HKEY key, const char* name, const Bytes& bytes) {
        return RegSetValueExA(key, name, 0, REG_BINARY, bytes.data(),
                              static_cast<DWORD>(bytes.size()));
    }

    std::vector<RegistryRecord> calls;
};

TEST_F(Registry, QueryGivesTypeAndSizeThenTheData) {
    HKEY key = create("SOFTWARE\\Tovrin");
    ASSERT_EQ(set(key, "V", {1, 2, 3}), ERROR_SUCCESS);

    DWORD type = 0;
    DWORD size = 0;
    // With no data buffer the call only reports, so a size of 0 going in is no error.
    EXPECT_EQ(RegQueryValueExA(key, "V", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(size, 3u);

    uint8_t data[8] = {};
    // size goes in as the buffer's capacity and comes out as the size of the value: 2 is too small
    // for V, so 3 comes back with ERROR_MORE_DATA.
    size = 2;
    EXPECT_EQ(RegQueryValueExA(key, "V", nullptr, nullptr, data, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(data[0], 0) << "nothing copied into a buffer too small";

    size = sizeof data;
    EXPECT_EQ(RegQueryValueExA(key, "V", nullptr, nullptr, data, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 3u);
    // The fourth byte is still 0, so just the three bytes of the value were written although the
    // buffer has room for eight.
    EXPECT_EQ(Bytes(data, data + 4), (Bytes{1, 2, 3, 0}));

    EXPECT_EQ(RegQueryValueExA(key, "W", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // A buffer without a size is refused, as its capacity would be unknown.
    EXPECT_EQ(RegQueryValueExA(key, "V", nullptr, nullptr, data, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(Registry, CreateMakesParentsAndNamesIgnoreCase) {
    DWORD disposition = 0;
    HKEY key = create("Software\\TOVRIN", ERROR_SUCCESS, &disposition);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    ASSERT_EQ(set(key, "tovrinrad201", {9}), ERROR_SUCCESS);
    RegCloseKey(key);

    // The same path in other letter case finds the existing key, so the disposition changes from
    // created to opened.
    key = create("SOFTWARE\\Tovrin", ERROR_SUCCESS, &disposition);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "TOVRINRAD201", nullptr, nullptr, nullptr, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(size, 1u);
    RegCloseKey(key);

    // Nothing created this parent by itself; it exists because the longer path was created. The
    // child is then opened relative to its handle.
    EXPECT_EQ(open("software", KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    HKEY child = nullptr;
    EXPECT_EQ(RegOpenKeyExA(key, "tovrin", 0, KEY_ALL_ACCESS, &child), ERROR_SUCCESS);
    RegCloseKey(child);
    RegCloseKey(key);

    EXPECT_EQ(open("SOFTWARE\\Other", KEY_ALL_ACCESS, &key), ERROR_FILE_NOT_FOUND);
    // key still held the handle closed above, so this shows that a failed open overwrites it with
    // null.
    EXPECT_EQ(key, nullptr);
}

TEST_F(Registry, BadPathsAreRefused) {
    // The registry's limits: 512 levels, 255 characters a name.
    std::string deepest = "K";
    // deepest already has one level, so 511 more make exactly 512; too_deep below has 513.
    for (int level = 1; level < 512; ++level) {
        deepest += "\\K";
    }
    const std::string too_deep = deepest + "\\K", too_long = std::string(256, 'N');
    for (const std::string& path :
         {std::string(""), std::string("\\SOFTWARE"), std::string("SOFTWARE\\"),
          std::string("SOFTWARE\\\\Tovrin"), std::string("A\nB"), too_deep, too_long}) {
        EXPECT_EQ(create(path.c_str(), ERROR_INVALID_PARAMETER), nullptr) << path.size();
    }
    // Both limits are inclusive: 512 levels and a name of 255 characters still work.
    for (const std::string& path : {deepest, std::string(255, 'N')}) {
        HKEY key = create(path.c_str());
        EXPECT_NE(key, nullptr) << path.size();
        RegCloseKey(key);
    }
    HKEY key = nullptr;
    // Open checks the path's form before looking for the key: a trailing backslash is an invalid
    // parameter, not a missing file.
    EXPECT_EQ(open("SOFTWARE\\", KEY_ALL_ACCESS, &key), ERROR_INVALID_PARAMETER);
}

TEST_F(Registry, HandlesKeepTheirAccessAndCloseOnce) {
    HKEY all = create("SOFTWARE\\Tovrin");
    ASSERT_EQ(set(all, "V", {1}), ERROR_SUCCESS);

    HKEY write_only = nullptr;
    ASSERT_EQ(open("SOFTWARE\\Tovrin", KEY_SET_VALUE, &write_only), ERROR_SUCCESS);
    DWORD size = 0;
    // Access belongs to the handle, not the key: the same value can be read through all at this
    // moment.
    EXPECT_EQ(RegQueryValueExA(write_only, "V", nullptr, nullptr, nullptr, &size),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(set(write_only, "V", {2}), ERROR_SUCCESS);

    HKEY read_only = nullptr;
    ASSERT_EQ(open("SOFTWARE\\Tovrin", key_query_value, &read_only), ERROR_SUCCESS);
    EXPECT_EQ(set(read_only, "V", {3}), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegQueryValueExA(read_only, "V", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);

    for (HKEY key : {all, write_only, read_only}) {
        EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
        // The second close must fail for each handle, so a closed handle's value can't stay valid.
        EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    }
    EXPECT_EQ(set(all, "V", {4}), ERROR_INVALID_HANDLE);
}

TEST_F(Registry, EachDenyRefusesExactlyItsCall) {
    struct Case {
        RegistryDeny deny;
        LONG create;
        LONG open;
        LONG set;
    };
    const Case cases[] = {
        {.deny = RegistryDeny::none, .create = 0, .open = 0, .set = 0},
        {.deny = RegistryDeny::create, .create = ERROR_ACCESS_DENIED, .open = 0, .set = 0},
        {.deny = RegistryDeny::open, .create = 0, .open = ERROR_ACCESS_DENIED, .set = 0},
        {.deny = RegistryDeny::set, .create = 0, .open = 0, .set = ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        platform::registry_use_memory();
        // Made before the denial is set, so the setup succeeds in every case and held stays usable
        // for the set and query below.
        HKEY held = create("SOFTWARE\\Tovrin");
        ASSERT_EQ(set(held, "V", {1}), ERROR_SUCCESS);
        platform::registry_deny(c.deny);

        HKEY key = create("SOFTWARE\\Tovrin", c.create);
        // The status isn't checked, since in the denied case there is no open key to close.
        RegCloseKey(key);
        EXPECT_EQ(open("SOFTWARE\\Tovrin", KEY_ALL_ACCESS, &key), c.open);
        RegCloseKey(key);
        // held was opened with full access before the denial, so the refusal applies to the call
        // and not to the handle's rights.
        EXPECT_EQ(set(held, "V", {2}), c.set);
        DWORD size = 0;
        EXPECT_EQ(RegQueryValueExA(held, "V", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
        EXPECT_EQ(RegCloseKey(held), ERROR_SUCCESS);
        // Lifted here because the next case creates its key and value before choosing its own
        // denial.
        platform::registry_deny(RegistryDeny::none);
    }
}

TEST_F(Registry, ObserverSeesEveryCallAsAnswered) {
    const std::string tovrin = "HKEY_CURRENT_USER\\SOFTWARE\\Tovrin";
    HKEY key = create("SOFTWARE\\Tovrin");
    set(key, "N", {1, 2});
    DWORD size = 0;
    RegQueryValueExA(key, "N", nullptr, nullptr, nullptr, &size);
    uint8_t data[2];
    // size is still 2 from the query before, which is just the capacity of data.
    RegQueryValueExA(key, "N", nullptr, nullptr, data, &size);
    platform::registry_deny(RegistryDeny::set);
    set(key, "M", {3});
    HKEY missing = nullptr;
    open("SOFTWARE\\Missing", KEY_SET_VALUE, &missing);
    RegCloseKey(key);
    RegCloseKey(key);

    // A size-only query records no bytes, while a denied set records the bytes it tried to store.
    // Statuses 5, 2 and 6 are access denied, file not found and invalid handle; the second close
    // has an empty key because its handle no longer leads to one.
    const RegistryRecord expected[] = {
        {.op = RegistryOp::create, .key = tovrin, .name = "", .bytes = {}, .status = 0},
        {.op = RegistryOp::set, .key = tovrin, .name = "N", .bytes = {1, 2}, .status = 0},
        {.op = RegistryOp::query, .key = tovrin, .name = "N", .bytes = {}, .status = 0},
        {.op = RegistryOp::query, .key = tovrin, .name = "N", .bytes = {1, 2}, .status = 0},
        {.op = RegistryOp::set, .key = tovrin, .name = "M", .bytes = {3}, .status = 5},
        {.op = RegistryOp::open,
         .key = "HKEY_CURRENT_USER\\SOFTWARE\\Missing",
         .name = "",
         .bytes = {},
         .status = 2},
        {.op = RegistryOp::close, .key = tovrin, .name = "", .bytes = {}, .status = 0},
        {.op = RegistryOp::close, .key = "", .name = "", .bytes = {}, .status = 6},
    };
    // Must stop the test on a mismatch, as the loop runs to calls.size() and would read past the
    // end of expected.
    ASSERT_EQ(calls.size(), std::size(expected));
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].op, expected[i].op) << "call " << i;
        EXPECT_EQ(calls[i].key, expected[i].key) << "call " << i;
        EXPECT_EQ(calls[i].name, expected[i].name) << "call " << i;
        EXPECT_EQ(calls[i].bytes, expected[i].bytes) << "call " << i;
        EXPECT_EQ(calls[i].status, expected[i].status) << "call " << i;
    }
}

TEST_F(Registry, NewHiveClosesTheOldKeys) {
    HKEY key = create("SOFTWARE\\Tovrin");
    // Switching to memory again starts an empty hive, so the old handle is invalid and the key
    // itself is gone.
    platform::registry_use_memory();
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(open("SOFTWARE\\Tovrin", KEY_ALL_ACCESS, &key), ERROR_FILE_NOT_FOUND);
}

// A hive set aside for a session of its own comes back with its keys still
// open; the session's hive knows none of them, and its own close with it.
TEST_F(Registry, HiveSetAsideKeepsItsOpenKeys) {
    HKEY kept = create("SOFTWARE\\Tovrin");
    ASSERT_EQ(set(kept, "V", {1}), ERROR_SUCCESS);
    platform::registry_set_aside();
    EXPECT_EQ(set(kept, "V", {2}), ERROR_INVALID_HANDLE);
    HKEY fresh = create("SOFTWARE\\Tovrin");
    // The handles must differ, or a stale one from the hive set aside could reach a key of the
    // session's hive.
    EXPECT_NE(fresh, kept);
    platform::registry_restore();
    EXPECT_EQ(RegCloseKey(fresh), ERROR_INVALID_HANDLE);
    // The handle refused while its hive was aside works again without being reopened.
    EXPECT_EQ(set(kept, "V", {3}), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(kept), ERROR_SUCCESS);
}

} // namespace

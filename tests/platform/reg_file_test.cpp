// The hive kept in a `.reg` file: its text, reading it back, malformed files,
// and writes that survive a crash.
#include "platform/host_hooks.h"
#include "platform/winapi.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr DWORD reg_sz = 1;
constexpr DWORD reg_dword = 4;

// Ends with its own line break only; the blank line after it is added where a test needs one.
const std::string header = "Windows Registry Editor Version 5.00\r\n";

// A value as stored: type and bytes.
struct Value {
    DWORD type;
    Bytes bytes;
    // Compares type and bytes together, so one EXPECT_EQ covers the whole value.
    bool operator==(const Value&) const = default;
};

// Each test gets its own directory (apart from any other run) and a hive file
// "user.reg" in it.
class HiveFile : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test's name and the process id keep tests that run at the same time out of each
        // other's files.
        dir = fs::temp_directory_path() /
              ("hive_file_" + std::string(test->name()) + "_" + std::to_string(getpid()));
        // A process id can come round again, so a directory left by an earlier run is cleared
        // first.
        fs::remove_all(dir);
        fs::create_directories(dir);
        path = (dir / "user.reg").string();
        // The denial is state of the platform and not of this fixture; a setting left by another
        // test would make the writes here fail.
        platform::registry_deny(platform::RegistryDeny::none);
    }
    void TearDown() override {
        // Lets go of the hive file before its directory is deleted, so that later tests don't go
        // on with a path that is gone.
        platform::registry_use_memory();
        fs::remove_all(dir);
    }

    void use_file() {
        std::string error;
        // A failed ASSERT leaves only this helper; the test that called it is marked as failed but
        // runs on.
        ASSERT_TRUE(platform::registry_use_file(path, error)) << error;
    }

    std::string file_text() const {
        // Binary mode keeps each CR and LF as stored. A file that can't be opened gives an empty
        // text.
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Sets a value below HKEY_CURRENT_USER, creating the key; gives the status.
    LONG set(const char* key_path, const char* name, const Value& value) {
        HKEY key = nullptr;
        // Opens the key if it exists already. When this fails no value is set, and its status is
        // the one returned.
        LONG status = RegCreateKeyExA(HKEY_CURRENT_USER, key_path, 0, nullptr, 0, KEY_ALL_ACCESS,
                                      nullptr, &key, nullptr);
        if (status == ERROR_SUCCESS) {
            status = RegSetValueExA(key, name, 0, value.type, value.bytes.data(),
                                    static_cast<DWORD>(value.bytes.size()));
            // The key is closed whether or not the value could be set.
            RegCloseKey(key);
        }
        return status;
    }

    // The value as the registry holds it, or type 0xDEAD when it can't be read.
    Value get(const char* key_path, const char* name) {
        // The buffer limits what can be read: a value above 4096 bytes would come back as
        // unreadable.
        Value value{.type = 0xDEAD, .bytes = Bytes(4096)};
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, key_path, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
            // Goes in as the room in the buffer and comes back as the length of the value, to
            // which the bytes are then cut.
            DWORD size = static_cast<DWORD>(value.bytes.size());
            if (RegQueryValueExA(key, name, nullptr, &value.type, value.bytes.data(), &size) ==
                ERROR_SUCCESS) {
                value.bytes.resize(size);
            } else {
                // The failed query may have changed the type already, so the whole value is set
                // again to the unreadable mark.
                value = {.type = 0xDEAD, .bytes = {}};
            }
            RegCloseKey(key);
        } else {
            value = {.type = 0xDEAD, .bytes = {}};
        }
        return value;
    }

    fs::path dir;
    std::string path;
};

TEST_F(HiveFile, MissingFileIsAnEmptyHiveCreatedOnTheFirstChange) {
    use_file();
    // Choosing a missing file succeeds and writes nothing; only a change creates it.
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(get("SOFTWARE\\Tovrin", "TOVRINRAD201").type, 0xDEADu);

    ASSERT_EQ(set("SOFTWARE\\Tovrin", "TOVRINRAD201",
                  {.type = REG_BINARY, .bytes = {0x00, 0x02, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}}),
              ERROR_SUCCESS);
    // The parent key SOFTWARE gets a section of its own though it holds no value, and a blank line
    // follows each section.
    EXPECT_EQ(file_text(), header + "\r\n"
                                    "[HKEY_CURRENT_USER\\SOFTWARE]\r\n"
                                    "\r\n"
                                    "[HKEY_CURRENT_USER\\SOFTWARE\\Tovrin]\r\n"
                                    "\"TOVRINRAD201\"=hex:00,02,00,00,01,00,00,00\r\n"
                                    "\r\n");
}

TEST_F(HiveFile, WrittenFileReadsBackAsTheSameHive) {
    struct Entry {
        const char* key;
        const char* name;
        Value value;
    };
    // At three characters a byte, 100 bytes need about 300 characters, so this value must be
    // broken over several lines.
    Bytes long_bytes(100);
    for (size_t i = 0; i < long_bytes.size(); ++i) {
        // 37 is odd, so the products stay different modulo 256 for all 100 bytes, and a lost or
        // swapped byte shows up.
        long_bytes[i] = static_cast<uint8_t>(i * 37);
    }
    // Covers what the text form could lose: a value with no bytes, the unnamed default value, a
    // name with a quote and a backslash, and a type without a word of its own. The last entry
    // spells SOFTWARE as Software, which is the same key because case doesn't count in names.
    const Entry entries[] = {
        {.key = "SOFTWARE\\Tovrin",
         .name = "TOVRINRAD301",
         .value = {REG_BINARY, {0, 0x80, 0x11, 0}}},
        {.key = "SOFTWARE\\Tovrin", .name = "empty", .value = {REG_BINARY, {}}},
        {.key = "SOFTWARE\\Tovrin", .name = "long", .value = {REG_BINARY, long_bytes}},
        {.key = "SOFTWARE\\Tovrin", .name = "", .value = {reg_sz, {'h', 'i', 0}}},
        {.key = "SOFTWARE\\Tovrin",
         .name = "quote\"back\\slash",
         .value = {reg_dword, {1, 2, 3, 4}}},
        {.key = "Software\\Tovrin\\Sub Key",
         .name = "qword",
         .value = {0xB, {1, 2, 3, 4, 5, 6, 7, 8}}},
    };
    use_file();
    for (const Entry& e : entries) {
        ASSERT_EQ(set(e.key, e.name, e.value), ERROR_SUCCESS) << e.name;
    }
    const std::string written = file_text();
    std::istringstream lines(written);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 81u) << line; // 80 and the CR
    }

    // Going over to the memory hive first drops the values set above, so those read below must
    // come from the file's text.
    platform::registry_use_memory();
    use_file();
    for (const Entry& e : entries) {
        EXPECT_EQ(get(e.key, e.name), e.value) << e.name;
    }
    // Storing a value again as it is writes the same text.
    ASSERT_EQ(set(entries[0].key, entries[0].name, entries[0].value), ERROR_SUCCESS);
    // The place of a value in the text doesn't depend on when it was set: storing the first entry
    // last moves nothing.
    EXPECT_EQ(file_text(), written);
}

// The reader accepts more than the writer produces: a UTF-8 byte-order mark, bare LF line ends,
// comment lines, a root key in lower case, blanks around the equals sign and hex digits of either
// case. A backslash at the end of a line carries the value on to the next.
TEST_F(HiveFile, ReadsFilesWrittenByHand) {
    std::ofstream(path, std::ios::binary) << ("\xEF\xBB\xBFWindows Registry Editor Version 5.00\n"
                                              "\n"
                                              "; presets\n"
                                              "[hkey_current_user\\Software\\Tovrin]\n"
                                              "\"TOVRINRAD201\"=hex:99,06,00,\\\n"
                                              "  00,09,01,00,00\n"
                                              "\"TOVRINRAD301\" = dword:00118000\n"
                                              "\"Path\"=\"C:\\\\sim \\\"main\\\"\"\n"
                                              "@=hex(2):41,42,00\n"
                                              "\"Upper\"=hex:AB,cd\n");
    use_file();
    EXPECT_EQ(get("SOFTWARE\\TOVRIN", "TOVRINRAD201"),
              (Value{REG_BINARY, {0x99, 0x06, 0x00, 0x00, 0x09, 0x01, 0x00, 0x00}}));
    // The digits are the number 0x00118000, and a dword is stored lowest byte first: 00 80 11 00.
    EXPECT_EQ(get("SOFTWARE\\Tovrin", "TOVRINRAD301"),
              (Value{reg_dword, {0x00, 0x80, 0x11, 0x00}}));
    // The text after its escapes are undone: each backslash pair is one backslash, and a backslash
    // with a quote is a quote.
    const std::string path_text = "C:\\sim \"main\"";
    Bytes path_bytes(path_text.begin(), path_text.end());
    // The file doesn't show the closing zero of a string, but the value read from it has one.
    path_bytes.push_back(0);
    EXPECT_EQ(get("SOFTWARE\\Tovrin", "Path"), (Value{reg_sz, path_bytes}));
    // @ stands for the default value, which the API asks for with an empty name. The number in
    // hex(2) is the value's type.
    EXPECT_EQ(get("SOFTWARE\\Tovrin", ""), (Value{2, {0x41, 0x42, 0x00}}));
    EXPECT_EQ(get("SOFTWARE\\Tovrin", "upper"), (Value{REG_BINARY, {0xAB, 0xCD}}));
}

TEST_F(HiveFile, MalformedFileNamesTheLineAndKeepsTheHive) {
    struct Case {
        std::string text;
        int line;
    };
    const std::string head = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\A]\n";
    const Case cases[] = {
        {.text = "", .line = 1},
        {.text = "REGEDIT5\n", .line = 1},
        // UTF-16 (after its byte-order mark): a lone surrogate on line 2, an
        // odd byte at the end of line 1.
        {.text = std::string("\xFF\xFEW\0\n\0\x00\xD8", 8), .line = 2},
        {.text = std::string("\xFF\xFEW\0x", 5), .line = 1},
        {.text = "Windows Registry Editor Version 5.00\n\n\"A\"=hex:00\n", .line = 3},
        {.text = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\A]\n", .line = 3},
        {.text = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\A\\\\B]\n",
         .line = 3},
        {.text = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\A\n", .line = 3},
        {.text = head + "\"A\"=hex:0g\n", .line = 4},
        {.text = head + "\"A\"=hex:00,\\\n  01,\n", .line = 4},
        {.text = head + "\"A\"=hex:100\n", .line = 4},
        {.text = head + "\"A\"=dword:123\n", .line = 4},
        {.text = head + "\"A=hex:00\n", .line = 4},
        {.text = head + "\"A\"=-\n", .line = 4},
        {.text = head + "\"A\"=\"open\n", .line = 4},
        {.text = head + "\"A\"hex:00\n", .line = 4},
        {.text = head + "\"A\"=hex:00,\\\n  01\n\"B\"=hex:02\ngarbage\n", .line = 7},
    };
    use_file();
    // The hive that must still be in use after each refused file below.
    ASSERT_EQ(set("SOFTWARE\\Tovrin", "kept", {REG_BINARY, {1}}), ERROR_SUCCESS);
    const std::string bad = (dir / "bad.reg").string();
    for (const Case& c : cases) {
        std::ofstream(bad, std::ios::binary) << c.text;
        std::string error;
        EXPECT_FALSE(platform::registry_use_file(bad, error)) << c.text;
        // rfind from position 0 tests for a prefix: file and line must be right, the explanation
        // after them is left open.
        EXPECT_EQ(error.rfind(bad + ": line " + std::to_string(c.line) + ": ", 0), 0u)
            << error << "\nfor\n"
            << c.text;
        // A file that is refused must not replace the hive, not even with the part read before the
        // error.
        EXPECT_EQ(get("SOFTWARE\\Tovrin", "kept"), (Value{REG_BINARY, {1}}));
    }
}

// Little-endian UTF-16 of ASCII and Latin-1 text, as the registry editor's
// export holds it.
std::string utf16(const std::string& latin1) {
    std::string out;
    // Each byte becomes the low half of a unit with a zero above it: FC turns into FC 00, which is
    // U+00FC. This works only because Latin-1 has the same numbers as the first 256 code points.
    for (char c : latin1) {
        out += c;
        out += '\0';
    }
    return out;
}

// The registry editor's exports, in UTF-16 (5.00) and in 8-bit ANSI
// (REGEDIT4): read, and written back in the form they came in with every
// other key and value as its lines were, the value set since in our form.
TEST_F(HiveFile, RegistryEditorExportsAreReadAndWrittenBackInTheirForm) {
    const std::string other = "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
                              "\"Expand\"=hex(2):25,00,50,00,\\\r\n"
                              "  41,00,00,00\r\n"
                              "\"Count\"=dword:0000002a\r\n";
    // This section spells the parent SOFTWARE, the other one Software. The hive has a single such
    // key: its own section is written as first met, Software, while the line of each subkey keeps
    // the spelling it came with.
    const std::string tovrin = "[HKEY_CURRENT_USER\\SOFTWARE\\Tovrin]\r\n"
                               "\"TOVRINRAD201\"=hex:00,02,00,00,01,00,00,00\r\n"
                               "\"City\"=\"Z\xFCrich\"\r\n";
    struct Case {
        std::string header;
        bool utf16;
    };
    for (const Case& c : {Case{.header = "Windows Registry Editor Version 5.00", .utf16 = true},
                          Case{.header = "REGEDIT4", .utf16 = false}}) {
        const std::string text = c.header + "\r\n\r\n" + other + "\r\n" + tovrin + "\r\n";
        // The byte-order mark is put on after the conversion, since utf16() would add a zero byte
        // to each of its two bytes.
        std::ofstream(path, std::ios::binary) << (c.utf16 ? "\xFF\xFE" + utf16(text) : text);
        // In the second round this path is in use already and its hive holds 3 in the second byte
        // of TOVRINRAD201. Reading 2 below shows that the file is read afresh.
        use_file();
        EXPECT_EQ(get("SOFTWARE\\Tovrin", "TOVRINRAD201"),
                  (Value{REG_BINARY, {0, 2, 0, 0, 1, 0, 0, 0}}));
        // Text is UTF-8 within the stand-in; ANSI bytes stay as they are.
        const std::string city = c.utf16 ? "Z\xC3\xBCrich" : "Z\xFCrich";
        // The ü of the UTF-16 file, FC 00, arrives as the two UTF-8 bytes C3 BC; in the REGEDIT4
        // file it is the single byte FC and stays so.
        Bytes city_bytes(city.begin(), city.end());
        city_bytes.push_back(0);
        EXPECT_EQ(get("SOFTWARE\\Tovrin", "City"), (Value{reg_sz, city_bytes}));
        // Hex data is taken byte for byte in both forms: the encoding of the file concerns its
        // text, not the bytes it spells out.
        EXPECT_EQ(get("Software\\Other", "Expand"), (Value{2, {0x25, 0, 0x50, 0, 0x41, 0, 0, 0}}));

        ASSERT_EQ(set("SOFTWARE\\Tovrin", "TOVRINRAD201", {REG_BINARY, {0, 3, 0, 0, 1, 0, 0, 0}}),
                  ERROR_SUCCESS);
        // Keys and values come out in name order, parent keys listed.
        const std::string changed = c.header + "\r\n\r\n[HKEY_CURRENT_USER\\Software]\r\n\r\n" +
                                    "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
                                    "\"Count\"=dword:0000002a\r\n"
                                    "\"Expand\"=hex(2):25,00,50,00,\\\r\n"
                                    "  41,00,00,00\r\n\r\n" +
                                    "[HKEY_CURRENT_USER\\SOFTWARE\\Tovrin]\r\n"
                                    "\"City\"=\"Z\xFCrich\"\r\n"
                                    "\"TOVRINRAD201\"=hex:00,03,00,00,01,00,00,00\r\n\r\n";
        // Compares the whole file, so the mark, the encoding and the header line must all be those
        // it was read with.
        EXPECT_EQ(file_text(), c.utf16 ? "\xFF\xFE" + utf16(changed) : changed) << c.header;
    }
}

TEST_F(HiveFile, UnreadablePathIsAnError) {
    std::string error;
    // A directory exists but has no contents to read. It must not pass for a missing file, which
    // would count as an empty hive.
    EXPECT_FALSE(platform::registry_use_file(dir.string(), error));
    EXPECT_EQ(error, dir.string() + ": can't be read");
}

// The names in the hive's folder.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // A directory is listed in no particular order, so the names are sorted to compare with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(HiveFile, LeftoverTemporaryFileIsIgnoredAndLeftAlone) {
    use_file();
    ASSERT_EQ(set("SOFTWARE\\Tovrin", "V", {REG_BINARY, {1}}), ERROR_SUCCESS);
    // A crash while the next version was half written.
    std::ofstream(path + ".tmp", std::ios::binary) << "Windows Registry Ed";

    platform::registry_use_memory();
    use_file();
    EXPECT_EQ(get("SOFTWARE\\Tovrin", "V"), (Value{REG_BINARY, {1}}));
    // This save has to succeed although the name user.reg.tmp is already taken.
    ASSERT_EQ(set("SOFTWARE\\Tovrin", "V", {REG_BINARY, {2}}), ERROR_SUCCESS);
    // Each save's own temporary file is gone; nothing else was touched.
    EXPECT_EQ(names_in(dir),
              (std::vector<std::string>{"user.reg", "user.reg.lock", "user.reg.tmp"}));
    // Reads the file once more, to show that the second value reached the disk and not just the
    // hive in memory.
    platform::registry_use_memory();
    use_file();
    EXPECT_EQ(get("SOFTWARE\\Tovrin", "V"), (Value{REG_BINARY, {2}}));
}

// A save replaces the file's contents and nothing else: a link stays a link
// (its target is written), the mode stays, and a link planted where the
// temporary file used to be made leads nowhere.
TEST_F(HiveFile, SaveKeepsLinkAndModeAndFollowsNothingPlanted) {
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directory(elsewhere);
    const fs::path target = elsewhere / "real.reg", victim = dir / "victim";
    std::ofstream(victim) << "keep me";
    struct Case {
        const char* name;
        std::function<void()> prepare;
        fs::path written;
        fs::perms mode;
    };
    const Case cases[] = {
        {.name = "relative link",
         .prepare =
             [&] {
                 std::ofstream(target) << header;
                 fs::create_symlink("elsewhere/real.reg", path);
             },
         .written = target,
         .mode = fs::perms(0644)},
        {.name = "mode 0600",
         .prepare =
             [&] {
                 std::ofstream(path) << header;
                 fs::permissions(path, fs::perms(0600));
             },
         .written = path,
         .mode = fs::perms(0600)},
        {.name = "planted temporary link",
         .prepare = [&] { fs::create_symlink(victim, path + ".tmp"); },
         .written = path,
         .mode = fs::perms(0644)},
    };
    ::umask(022);
    for (const Case& c : cases) {
        fs::remove(path);
        fs::remove(path + ".tmp");
        fs::remove(target);
        c.prepare();
        use_file();
        ASSERT_EQ(set("SOFTWARE\\Tovrin", "V", {REG_BINARY, {7}}), ERROR_SUCCESS) << c.name;
        std::ifstream in(c.written);
        std::ostringstream text;
        text << in.rdbuf();
        EXPECT_NE(text.str().find("\"V\"=hex:07"), std::string::npos) << c.name;
        EXPECT_EQ(fs::status(c.written).permissions(), c.mode) << c.name;
        EXPECT_EQ(fs::is_symlink(path), c.written != path) << c.name;
        std::ifstream victim_in(victim);
        std::string kept;
        std::getline(victim_in, kept);
        EXPECT_EQ(kept, "keep me") << c.name;
        platform::registry_use_memory();
    }
}

// A link that leads to no file is refused: the kernel, which follows links
// here, has no file to name.
TEST_F(HiveFile, LinkToNoFileIsRefused) {
    fs::create_symlink("elsewhere/real.reg", path);
    std::string error;
    EXPECT_FALSE(platform::registry_use_file(path, error));
    EXPECT_EQ(error, path + ": its link leads to no file (make the file it names, or remove the "
                            "link)");
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
}

// Whether this process may act as another user: root, here.
bool can_act_as_others() {
    return ::geteuid() == 0;
}

// The kernel's rule for links in sticky world-writable folders, when it is on.
bool protected_symlinks() {
    std::ifstream in("/proc/sys/fs/protected_symlinks");
    int on = 0;
    in >> on;
    return on != 0;
}

constexpr uid_t nobody = 65534;

// A link another user planted in a shared folder (sticky, world-writable)
// is not followed to the file it names: the kernel refuses it, as it does for
// every program, since the hive's link is opened rather than read by hand.
TEST_F(HiveFile, LinkPlantedInASharedFolderIsNotFollowed) {
    if (!can_act_as_others() || !protected_symlinks()) {
        GTEST_SKIP() << "needs root (to plant a link as another user) and the kernel's "
                        "fs.protected_symlinks on";
    }
    const fs::path shared = dir / "shared", victim = dir / "victim";
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms(01777));
    std::ofstream(victim) << header;
    const std::string planted = (shared / "user.reg").string();
    fs::create_symlink(victim, planted);
    ASSERT_EQ(::lchown(planted.c_str(), nobody, nobody), 0);
    std::string error;
    EXPECT_FALSE(platform::registry_use_file(planted, error));
    EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"shared", "victim"}));
}

// Run as root, a save leaves the user's hive and its lock file the user's.
TEST_F(HiveFile, SaveAsRootKeepsTheOwner) {
    if (!can_act_as_others()) {
        GTEST_SKIP() << "needs root: only root's saves could change a file's owner";
    }
    std::ofstream(path) << header;
    ASSERT_EQ(::chown(path.c_str(), nobody, nobody), 0);
    use_file();
    ASSERT_EQ(set("SOFTWARE\\Tovrin", "V", {REG_BINARY, {7}}), ERROR_SUCCESS);
    for (const std::string& file : {path, path + ".lock"}) {
        struct stat status {};
        ASSERT_EQ(::stat(file.c_str(), &status), 0) << file;
        EXPECT_EQ(status.st_uid, nobody) << file;
        EXPECT_EQ(status.st_gid, nobody) << file;
    }
}

// The host's own files (the live panel's panel.cfg, kept as panel.cfg.bak on
// each save): a link is followed as the hive's is, the backup lands beside
// the file the link names and is a new file, never written through a link
// planted at its name; a backup that can't be written (a folder in its
// place) or a mode that forbids writing refuses the whole save.
TEST_F(HiveFile, ReplacedFileKeepsABackupAndFollowsNothingPlanted) {
    const fs::path real = dir / "real.cfg", victim = dir / "victim";
    const std::string link = (dir / "panel.cfg").string();
    struct Case {
        const char* name;
        std::function<void()> prepare;
        bool saved;
        std::string error; // the start of the reason, when refused
    };
    const Case cases[] = {
        {.name = "a link to the file", .prepare = [] {}, .saved = true, .error = ""},
        {.name = "a link planted as the backup",
         .prepare = [&] { fs::create_symlink(victim, real.string() + ".bak"); },
         .saved = true,
         .error = ""},
        {.name = "a folder in the backup's place",
         .prepare = [&] { fs::create_directory(real.string() + ".bak"); },
         .saved = false,
         .error = "cannot replace " + real.string() + ".bak"},
        {.name = "mode 0444",
         .prepare = [&] { fs::permissions(real, fs::perms(0444)); },
         .saved = false,
         .error = link + ": its permissions (mode 0444) forbid writing it, so it was not saved"},
    };
    const auto text_of = [](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    };
    for (const Case& c : cases) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::ofstream(victim) << "keep me";
        std::ofstream(real) << "old";
        fs::create_symlink("real.cfg", link);
        c.prepare();
        std::string error;
        const std::string old = "old";
        EXPECT_EQ(platform::replace_file(link, "new", error, &old), c.saved) << c.name;
        EXPECT_EQ(text_of(real), c.saved ? "new" : "old") << c.name;
        EXPECT_TRUE(fs::is_symlink(link)) << c.name;
        EXPECT_EQ(text_of(victim), "keep me") << c.name;
        if (c.saved) {
            EXPECT_TRUE(error.empty()) << c.name << ": " << error;
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(real.string() + ".bak"))) << c.name;
            EXPECT_EQ(text_of(real.string() + ".bak"), "old") << c.name;
        } else {
            EXPECT_TRUE(error.starts_with(c.error)) << c.name << ": " << error;
        }
    }
}

// A hive whose mode forbids writing (root included, whom the kernel would
// let write) is read and then kept in memory: changes succeed, the file stays.
TEST_F(HiveFile, ReadOnlyFileIsUsedInMemory) {
    std::ofstream(path) << header << "\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Tovrin]\r\n"
                        << "\"V\"=hex:01\r\n";
    // The mode is set before the hive is opened, because opening is when it is found to be
    // read-only.
    fs::permissions(path, fs::perms(0444));
    const std::string before = file_text();
    use_file();
    EXPECT_TRUE(platform::registry_file_status().read_only);
    ASSERT_EQ(set("SOFTWARE\\Tovrin", "V", {REG_BINARY, {2}}), ERROR_SUCCESS);
    EXPECT_EQ(get("SOFTWARE\\Tovrin", "V"), (Value{REG_BINARY, {2}}));
    // The change is seen through the registry but must not have reached the file.
    EXPECT_EQ(file_text(), before);
    EXPECT_EQ(fs::status(path).permissions(), fs::perms(0444));
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"user.reg"})); // no lock either

    fs::permissions(path, fs::perms(0644));
    // Opening the same path again looks at the mode anew, so giving back write permission ends the
    // memory-only state.
    use_file();
    EXPECT_FALSE(platform::registry_file_status().read_only);
}

// One process at a time keeps a hive file: its lock file names the holder.
TEST_F(HiveFile, HiveInUseElsewhereIsRefusedNamingTheHolder) {
    const std::string lock_path = path + ".lock";
    {
        // Another holder: a lock taken on a descriptor of its own.
        const int other = ::open(lock_path.c_str(), O_RDWR | O_CREAT, 0644);
        ASSERT_GE(other, 0);
        // flock belongs to the open file and not to the process, so a second open in this same
        // process is refused like one from another. LOCK_NB makes the call fail at once instead of
        // waiting.
        ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
        // The holder in the message is read from this text; no process 4242 has to exist.
        ASSERT_EQ(::write(other, "4242\n", 5), 5);
        std::string error;
        EXPECT_FALSE(platform::registry_use_file(path, error));
        EXPECT_EQ(error, path + ": in use by process 4242 (lock file " + lock_path + ")");
        ::close(other);
    }
    // Closing the other descriptor released its lock, so the leftover lock file, still saying
    // 4242, is no obstacle.
    use_file();
    use_file(); // the same file again keeps the lock it has
    std::ifstream in(lock_path);
    long holder = 0;
    in >> holder;
    // The new holder's id has taken the place of the 4242 written above.
    EXPECT_EQ(holder, ::getpid());

    // A lock file planted as a link leads the process id nowhere.
    platform::registry_use_memory();
    const fs::path victim = dir / "victim";
    std::ofstream(victim) << "keep me";
    // The name must be free first, as create_symlink throws if something already has it.
    fs::remove(lock_path);
    fs::create_symlink(victim, lock_path);
    std::string error;
    EXPECT_FALSE(platform::registry_use_file(path, error));
    // Only the start of the reason is compared; whatever follows it is left open.
    EXPECT_NE(error.find("cannot make the lock file " + lock_path), std::string::npos) << error;
    std::ifstream victim_in(victim);
    std::string kept;
    std::getline(victim_in, kept);
    EXPECT_EQ(kept, "keep me");
}

// The id of a process that has ended.
pid_t ended_process() {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    return child;
}

// A lock file still naming a process that has ended (killed, crashed) is
// taken over, with a note; one let go is emptied.
TEST_F(HiveFile, StaleLockIsTakenOverWithANote) {
    const std::string lock_path = path + ".lock";
    const std::string ended = std::to_string(ended_process());
    std::ofstream(lock_path) << ended << "\n";
    use_file();
    EXPECT_EQ(platform::registry_file_status().lock_note, "the lock file " + lock_path +
                                                              " was left by process " + ended +
                                                              ", which has ended: taken over");
    std::ifstream in(lock_path);
    long holder = 0;
    in >> holder;
    EXPECT_EQ(holder, ::getpid());

    // Let go, it is emptied: the next one to take it has nothing to note.
    platform::registry_use_memory();
    EXPECT_EQ(fs::file_size(lock_path), 0u);
    use_file();
    EXPECT_EQ(platform::registry_file_status().lock_note, "");
}

// Another user's lock file, left behind, which this user may not write:
// taken over when the folder lets this user replace it, else refused saying
// whose it is (as user nobody, in a child process).
TEST_F(HiveFile, AnotherUsersStaleLockIsReplacedOrNamed) {
    if (!can_act_as_others()) {
        GTEST_SKIP() << "needs root, to leave a lock file as one user and use it as another";
    }
    const std::string lock_path = path + ".lock";
    const std::string ended = std::to_string(ended_process());
    struct Case {
        const char* name;
        fs::perms folder;
        std::string answer;
    };
    const Case cases[] = {
        {.name = "a folder the user may write",
         .folder = fs::perms(0777),
         .answer = "ok: the lock file " + lock_path + " of user 0 was left by process " + ended +
                   ", which has ended: taken over"},
        {.name = "a shared folder (sticky)",
         .folder = fs::perms(01777),
         .answer = "refused: " + path + ": the lock file " + lock_path + " was left by process " +
                   ended +
                   ", which has ended, and belongs to user 0, so it can't be taken over: "
                   "remove it"},
    };
    for (const Case& c : cases) {
        fs::remove(lock_path);
        std::ofstream(lock_path) << ended << "\n";
        fs::permissions(lock_path, fs::perms(0644));
        fs::permissions(dir, c.folder);
        int answer[2];
        ASSERT_EQ(::pipe(answer), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            std::string error, said;
            if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) {
                said = "cannot become nobody";
            } else if (platform::registry_use_file(path, error)) {
                said = "ok: " + platform::registry_file_status().lock_note;
            } else {
                said = "refused: " + error;
            }
            [[maybe_unused]] const ssize_t n = ::write(answer[1], said.data(), said.size());
            ::_exit(0);
        }
        ::close(answer[1]);
        std::string said(4096, '\0');
        const ssize_t n = ::read(answer[0], said.data(), said.size());
        said.resize(n > 0 ? static_cast<size_t>(n) : 0);
        ::close(answer[0]);
        ::waitpid(child, nullptr, 0);
        EXPECT_EQ(said, c.answer) << c.name;
    }
    fs::permissions(dir, fs::perms(0755));
}

// A missing file is an empty hive, but a missing folder is an error at once: it is not created,
// and the message names it.
TEST_F(HiveFile, FileInAMissingFolderIsRefused) {
    const std::string missing = (dir / "no" / "user.reg").string();
    std::string error;
    EXPECT_FALSE(platform::registry_use_file(missing, error));
    EXPECT_EQ(error, missing + ": there is no folder " + (dir / "no").string() + " to keep it in");
}

TEST_F(HiveFile, FailedWriteLeavesFileAndHiveAsTheyWere) {
    use_file();
    ASSERT_EQ(set("SOFTWARE\\Tovrin", "V", {REG_BINARY, {1}}), ERROR_SUCCESS);
    const std::string before = file_text();
    // The count runs on across tests in the same process, so only its growth is compared.
    const long failures = platform::registry_file_status().save_failures;
    // The folder is taken away (a file stands in its place), so no
    // temporary file can be made there, even by root.
    const fs::path moved = dir.string() + ".moved";
    fs::rename(dir, moved);
    std::ofstream(dir) << "not a folder";

    // A change that can't be saved is undone in memory too, so that the hive and its file never
    // differ.
    EXPECT_EQ(set("SOFTWARE\\Tovrin", "V", {REG_BINARY, {2}}), ERROR_REGISTRY_IO_FAILED);
    HKEY key = nullptr;
    // Creating a key is a change with a save of its own, so it can fail before any value is set.
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\New", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_REGISTRY_IO_FAILED);
    EXPECT_EQ(get("SOFTWARE\\Tovrin", "V"), (Value{REG_BINARY, {1}}));
    // The key that could not be saved must not exist in memory either.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\New", 0, KEY_ALL_ACCESS, &key),
              ERROR_FILE_NOT_FOUND);
    const platform::RegistryFileStatus status = platform::registry_file_status();
    // Two failures: setting V, whose key already exists and needs no save, and creating the key
    // New.
    EXPECT_EQ(status.save_failures, failures + 2);
    EXPECT_NE(status.save_error.find("cannot make a file in " + dir.string()), std::string::npos)
        << status.save_error;

    // Puts the real folder back under its name, where file_text() and the clean-up in TearDown
    // look for it.
    fs::remove(dir);
    fs::rename(moved, dir);
    EXPECT_EQ(file_text(), before);
    // A failed save doesn't stick: once the folder is back, the same change goes through.
    EXPECT_EQ(set("SOFTWARE\\Tovrin", "V", {REG_BINARY, {2}}), ERROR_SUCCESS);
    EXPECT_EQ(get("SOFTWARE\\Tovrin", "V"), (Value{REG_BINARY, {2}}));
}

} // namespace

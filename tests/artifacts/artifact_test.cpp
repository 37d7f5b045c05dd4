// The win32 .gau files as the simulator reads them, checked without running
// them: gauge-inspect's report on each module against what every module must
// be (a 32-bit PE exporting Linkage and ImportTable, importing only system
// DLLs) and against its own expected records, <module>.expected.json in
// its folder.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "inspect.h"

namespace {

using inspect::Json;

// The win32 deliverables, as the build declares them: each module's name and
// its expected records (<module>.expected.json in its folder).
struct Deliverable {
    const char* name;
    const char* expected;
};
const Deliverable modules[] = {
#include "artifact_modules.inc"
};

// DLLs a module may import from, in lower case: those every Windows from 95
// on has (no C runtime DLL); FSSound.dll only by these ordinals.
const std::set<std::string> system_dlls = {"kernel32.dll", "user32.dll", "advapi32.dll"};
const std::set<uint32_t> fssound_ordinals = {1, 7, 14};

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The simulator's machines are P5 Pentiums. Instructions they don't have:
// the Pentium Pro's conditional moves and flag-setting float compares, SSE3's
// truncating store, the Pentium II's fast system calls and FPU state saves,
// SSE's fences, prefetches, non-temporal stores and control word; and any
// MMX or SSE register.
const char* const newer_mnemonic_prefixes[] = {"cmov", "fcmov", "fisttp", "prefetch"};
const std::set<std::string> newer_mnemonics = {
    "fcomi",   "fcomip",  "fucomi", "fucomip", "sysenter", "sysexit", "fxsave", "fxrstor",
    "ldmxcsr", "stmxcsr", "sfence", "lfence",  "mfence",   "clflush", "movnti", "emms"};
const char* const newer_registers[] = {"%mm", "%xmm", "%ymm", "%zmm"};

// True when an instruction as objdump writes it ("fucomip %st(1),%st") is one the P5 doesn't have.
// Prefixes ("lock", "rep") come before the mnemonic, so every word is looked at.
bool newer_than_p5(const std::string& instruction) {
    std::istringstream words(instruction);
    for (std::string word; words >> word;) {
        if (newer_mnemonics.contains(word) ||
            std::any_of(std::begin(newer_mnemonic_prefixes), std::end(newer_mnemonic_prefixes),
                        [&](const char* prefix) { return word.starts_with(prefix); })) {
            return true;
        }
    }
    return std::any_of(std::begin(newer_registers), std::end(newer_registers),
                       [&](const char* reg) { return instruction.find(reg) != std::string::npos; });
}

// The module's code disassembled by objdump (found at configure time), run
// without a shell; `exit_status` is objdump's.
std::string disassemble(const std::string& path, int& exit_status) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
        exit_status = -1;
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
    std::string objdump = OBJDUMP;
    std::string disassemble_flag = "-d", no_bytes_flag = "--no-show-raw-insn", file = path;
    char* argv[] = {objdump.data(), disassemble_flag.data(), no_bytes_flag.data(), file.data(),
                    nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
        output.append(buffer, static_cast<size_t>(n));
    }
    close(pipe_ends[0]);
    int status = 0;
    exit_status = spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)
                      ? WEXITSTATUS(status)
                      : -1;
    return output;
}

class Artifact : public ::testing::TestWithParam<Deliverable> {
  protected:
    void SetUp() override {
        const std::string path = std::string(DIST_DIR) + "/" + GetParam().name + ".gau";
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path << " is missing: build the win32 modules first with\n"
                        << "  cmake --preset win32 && cmake --build --preset win32 && "
                           "cmake --install build/win32";
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        try {
            report_ = inspect::inspect_module(bytes);
        } catch (const inspect::InspectError& error) {
            FAIL() << path << ": " << error.what();
        }
    }
    Json report_;
};

// The simulator is a 32-bit program.
TEST_P(Artifact, IsA32BitModule) {
    EXPECT_EQ(report_["format"], "PE32");
    EXPECT_EQ(report_["machine"], "i386");
}

// Loadable by the loaders of Windows 95 to 2000: the versions they accept,
// and no TLS directory, which they don't set up for a library loaded at run
// time.
TEST_P(Artifact, LoadsUnderTheLoadersOfItsTime) {
    EXPECT_EQ(report_["os_version"], "4.0");
    EXPECT_EQ(report_["subsystem_version"], "4.0");
    EXPECT_EQ(report_["tls_directory"], false);
}

// Runs on a P5 Pentium: not one instruction of a later processor, in code of
// its own or of any library linked in.
TEST_P(Artifact, HasNoInstructionNewerThanTheP5) {
    ASSERT_NE(std::string(OBJDUMP), "")
        << "i686-w64-mingw32-objdump was not found when the build was configured: install "
           "binutils-mingw-w64-i686 and configure again";
    const std::string path = std::string(DIST_DIR) + "/" + GetParam().name + ".gau";
    int exit_status = 0;
    std::istringstream lines(disassemble(path, exit_status));
    ASSERT_EQ(exit_status, 0) << OBJDUMP << " -d " << path << " failed";
    size_t instructions = 0;
    std::vector<std::string> newer;
    for (std::string line; std::getline(lines, line);) {
        // "<hex address>:\t<instruction>"; labels and headers are not.
        const size_t colon = line.find(":\t");
        const size_t address = line.find_first_not_of(' ');
        if (colon != std::string::npos && address < colon &&
            std::all_of(line.begin() + static_cast<std::ptrdiff_t>(address),
                        line.begin() + static_cast<std::ptrdiff_t>(colon),
                        [](unsigned char c) { return std::isxdigit(c); })) {
            ++instructions;
            if (newer_than_p5(line.substr(colon + 2))) {
                newer.push_back(line);
            }
        }
    }
    EXPECT_GT(instructions, 0u) << "no code disassembled in " << path;
    EXPECT_TRUE(newer.empty()) << newer.size() << " instruction(s) newer than the P5, the first:\n"
                               << newer.front();
}

// Exactly the two records, undecorated.
TEST_P(Artifact, ExportsOnlyLinkageAndImportTable) {
    std::set<std::string> names;
    for (const Json& e : report_["exports"]) {
        names.insert(e["name"].get<std::string>());
    }
    EXPECT_EQ(names, (std::set<std::string>{"ImportTable", "Linkage"}));
}

// System DLLs only (no C++ or GCC runtime DLL), and FSSound.dll by its three
// ordinals.
TEST_P(Artifact, ImportsOnlySystemDlls) {
    for (const Json& dll : report_["imports"]) {
        const std::string name = lower(dll["dll"].get<std::string>());
        if (name == "fssound.dll") {
            for (const Json& symbol : dll["symbols"]) {
                EXPECT_TRUE(symbol.contains("ordinal") &&
                            fssound_ordinals.contains(symbol["ordinal"].get<uint32_t>()))
                    << "FSSound.dll import " << symbol.dump();
            }
        } else {
            EXPECT_TRUE(system_dlls.contains(name)) << "imports " << dll["dll"];
        }
    }
}

// What every deliverable's two records hold: module id 0x13, empty module
// routines set, the panel services entry still null in the file.
TEST_P(Artifact, DescriptorRecords) {
    EXPECT_EQ(report_["import_table"], Json::parse(R"([{"id": 15, "pointer": 0}])"));
    const Json& linkage = report_["linkage"];
    ASSERT_TRUE(linkage.is_object()) << "no Linkage";
    EXPECT_EQ(linkage["module_id"], 0x13);
    EXPECT_EQ(linkage["module_init"], true);
    EXPECT_EQ(linkage["module_deinit"], true);
    EXPECT_EQ(linkage["reserved"], Json::parse("[0, 0, 0]"));
}

// Bitmaps, ImportTable and Linkage (gauge headers, element trees, mouse
// maps) exactly as the module's expected file gives them: a field or record
// the file lacks is a failure, as is one it has that the module lacks.
TEST_P(Artifact, MatchesExpectedRecords) {
    const std::string path = GetParam().expected;
    std::ifstream in(path);
    ASSERT_TRUE(in) << "no expected records: " << path;
    const Json expected = Json::parse(in, nullptr, false);
    ASSERT_FALSE(expected.is_discarded()) << path << " is not JSON";
    for (const std::string& d :
         inspect::record_differences(expected, inspect::expected_records(report_))) {
        ADD_FAILURE() << GetParam().name << ".gau " << d;
    }
}

// The disassembly check tells the later instructions from their P5
// neighbours of similar name, after prefixes, and by the registers they use.
TEST(NewerThanP5, TellsLaterInstructionsFromTheP5s) {
    const struct {
        const char* instruction;
        bool newer;
    } cases[] = {
        {"cmove  %edx,%eax", true},
        {"fcmovnbe %st(1),%st", true},
        {"fucomip %st(1),%st", true},
        {"fcomi  %st(2),%st", true},
        {"fisttpl 0x8(%esp)", true},
        {"lock cmovne %eax,%ecx", true},
        {"movd   %mm0,%eax", true},
        {"movaps %xmm0,0x10(%esp)", true},
        {"prefetchnta (%eax)", true},
        {"fucompp", false},
        {"fcomp  %st(1)", false},
        {"fistpl 0x8(%esp)", false},
        {"fnstsw %ax", false},
        {"lock cmpxchg8b (%esi)", false},
        {"rep stos %eax,%es:(%edi)", false},
        {"mov    %esp,%ebp", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(newer_than_p5(c.instruction), c.newer) << c.instruction;
    }
}

INSTANTIATE_TEST_SUITE_P(Win32, Artifact, ::testing::ValuesIn(modules), [](const auto& info) {
    // Test names take letters, digits and '_' only.
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
});

} // namespace

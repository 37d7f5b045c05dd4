/*
 * Runs scenario scripts, each in a session that ties a host, its runner and the platform callbacks
 * together. Trace records pass from the host through one sink to the runner, which keeps them for
 * expectations, then to the output stream as JSON lines. The platform is prepared before a session
 * is built and connected at the end of its construction; teardown destroys the host before
 * disconnecting. A panel run uses one session, a test run a fresh one per script, and both reduce
 * the outcome to exit status 0 or 1.
 */
#include "session.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace host {

namespace {

namespace fs = std::filesystem;

#if defined(_WIN32)
constexpr char path_separator = ';';
#else
constexpr char path_separator = ':';
#endif

// This program's own file, or empty when the system won't say.
fs::path program_file() {
#if defined(_WIN32)
    char name[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, name, sizeof name);
    // A path too long for the buffer is cut and reported with the full buffer size, so only a
    // smaller length is a whole path; 0 means the call failed.
    return length > 0 && length < sizeof name ? fs::path(std::string(name, length)) : fs::path();
#else
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : self;
#endif
}

// One session: a host whose trace goes to `out` (if any) and to the runner,
// with the platform connected. It stays where it was made: the trace sink
// refers to it.
struct Session {
    Session(const SessionOptions& options, std::ostream* out) : platform_(options.platform) {
        host = std::make_unique<Host>(
            [out, this](const TraceRecord& record) {
                // The runner is made after the host it refers to, so a record sent while the host
                // is still being built would find it null and go to the stream alone.
                if (runner) {
                    runner->record(record);
                }
                if (out != nullptr) {
                    *out << to_json_line(record) << '\n';
                }
            },
            [program = options.program](const std::string& message) {
                std::cerr << program << ": warning: " << message << "\n";
            });
        runner = std::make_unique<ScenarioRunner>(*host, options.environment);
        if (platform_.connect) {
            platform_.connect(*host);
        }
    }
    // Modules are killed (saving their presets) while the trace still listens.
    ~Session() {
        // Destroying the host explicitly keeps the runner alive for the last records; left to
        // member destruction, the host would go only after the disconnect below.
        host.reset();
        if (platform_.disconnect) {
            platform_.disconnect();
        }
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Refers into the caller's SessionOptions, which must outlive the session: the destructor
    // still calls through it.
    const Platform& platform_;
    std::unique_ptr<ScenarioRunner> runner;
    std::unique_ptr<Host> host;
};

// Readies the platform for a session; false with a message.
bool prepare(const SessionOptions& options, std::string& error) {
    return !options.platform.prepare || options.platform.prepare(error);
}

// Where `test --trace-dir` writes each script's trace, DIR/NAME.jsonl, with the
// directory made; false with a message when two scripts would share a file or
// the directory can't be made.
bool trace_files(const std::vector<std::string>& scripts, const std::string& trace_dir,
                 std::vector<std::string>& files, std::string& error) {
    std::map<std::string, std::string> owner; // trace file -> script
    for (const std::string& script : scripts) {
        // Only the stem counts: a/gear.txt and b/gear.scn both map to gear.jsonl, and one script
        // listed twice clashes with itself.
        const std::string file =
            (fs::path(trace_dir) / fs::path(script).stem()).string() + ".jsonl";
        if (const auto [at, added] = owner.emplace(file, script); !added) {
            error = script + " and " + at->second + " would write the same trace " + file;
            return false;
        }
        files.push_back(file);
    }
    std::error_code ec;
    fs::create_directories(trace_dir, ec);
    // A directory that already exists makes the call return false without an error, so the error
    // code is tested instead.
    if (ec) {
        error = "cannot make " + trace_dir + ": " + ec.message();
        return false;
    }
    return true;
}

} // namespace

std::vector<std::string> module_search(const std::vector<std::string>& given) {
    std::vector<std::string> dirs = given;
    if (const char* env = std::getenv("GAUGEHOST_MODULE_PATH")) {
        const std::string list = env;
        // Empty entries are skipped, and a missing last separator is read as the end of the list.
        // With ':' as separator, "/a::/b" gives "/a" (0 to 2), nothing at 3, then "/b" (4 to 6);
        // start becomes 7, past the size of 6, and the loop ends.
        for (size_t start = 0; start <= list.size();) {
            const size_t end = std::min(list.find(path_separator, start), list.size());
            if (end > start) {
                dirs.push_back(list.substr(start, end - start));
            }
            start = end + 1;
        }
    }
    const fs::path self = program_file();
    if (!self.empty()) {
        dirs.push_back((self.parent_path().parent_path() / "modules").string());
    }
    return dirs;
}

std::string default_sound_folder() {
    const fs::path self = program_file();
    return self.empty() ? std::string() : (self.parent_path().parent_path() / "Sound").string();
}

int run_panel(const SessionOptions& options, const std::string& panel, const std::string& script,
              const std::string& trace_path) {
    const std::string& program = options.program;
    std::ofstream trace_file;
    std::ostream* out = &std::cout;
    if (!trace_path.empty()) {
        trace_file.open(trace_path, std::ios::binary); // JSON Lines end in \n everywhere
        if (!trace_file) {
            std::cerr << program << ": cannot write trace file " << trace_path << "\n";
            return 1;
        }
        out = &trace_file;
    }
    std::string error;
    if (!prepare(options, error)) {
        std::cerr << program << ": " << error << "\n";
        return 1;
    }
    // Declared after trace_file so that it is destroyed first: records sent while the modules are
    // killed still reach an open stream, on the early return below too.
    Session session(options, out);
    if (!session.runner->load_panel(panel, error)) {
        std::cerr << program << ": " << error << "\n";
        return 1;
    }
    const RunFinish finish = options.watch ? options.watch(*session.host) : nullptr;
    bool ok = true;
    if (!script.empty()) {
        std::ifstream file;
        std::istream* in = &std::cin;
        if (script != "-") {
            file.open(script);
        }
        if (script != "-" && !file) {
            std::cerr << program << ": cannot open script " << script << "\n";
            ok = false;
        } else if (!session.runner->run(script == "-" ? *in : file,
                                        script == "-" ? "<stdin>" : script, error)) {
            std::cerr << program << ": " << error << "\n";
            ok = false;
        }
    }
    // Runs while the session, and so the host handed to watch, still exists. A script's own
    // message has already been printed, so error can be reused.
    if (finish && !finish(error)) {
        std::cerr << program << ": " << error << "\n";
        ok = false;
    }
    return ok ? 0 : 1;
}

int run_tests(const SessionOptions& options, const std::vector<std::string>& scripts,
              std::ostream& out, const std::string& trace_dir) {
    std::vector<std::string> traces;
    std::string error;
    // Names are checked before the first script runs, so a clash ends the whole call without a
    // PASS or FAIL line.
    if (!trace_dir.empty() && !trace_files(scripts, trace_dir, traces, error)) {
        std::cerr << options.program << ": " << error << "\n";
        return 1;
    }
    int passed = 0, failed = 0;
    for (size_t i = 0; i < scripts.size(); ++i) {
        const std::string& script = scripts[i];
        error.clear();
        std::ifstream file(script);
        std::ofstream trace;
        if (!traces.empty()) {
            trace.open(traces[i], std::ios::binary); // JSON Lines end in \n everywhere
        }
        bool ok = false;
        if (!file) {
            error = script + ": cannot open script";
        } else if (!traces.empty() && !trace) {
            error = script + ": cannot write trace file " + traces[i];
        } else if (prepare(options, error)) {
            // Its scope is this branch, so the trace is finished and the platform disconnected
            // before the next script's prepare. The result is settled earlier: records sent during
            // teardown can't change it.
            Session session(options, traces.empty() ? nullptr : &trace);
            ok = session.runner->run(file, script, error);
        }
        if (ok) {
            ++passed;
            out << "PASS " << script << "\n";
        } else {
            ++failed;
            out << "FAIL " << error << "\n";
        }
    }
    out << passed << " passed, " << failed << " failed\n";
    return failed == 0 ? 0 : 1;
}

} // namespace host

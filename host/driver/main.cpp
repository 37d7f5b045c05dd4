// gaugehost-driver: the headless host on Windows. It runs scenario scripts
// against the Windows builds of the modules under the system's own loader,
// resources, registry and message boxes (under Wine in the tests), with the
// same script language and trace as gaugehost.
//
//   gaugehost-driver run PANEL [--script FILE] [--trace FILE] [OPTIONS]
//   gaugehost-driver test SCRIPT... [--trace-dir DIR] [OPTIONS]
//   gaugehost-driver bitmaps MODULE
//   OPTIONS: --modules DIR (repeatable), --clear-key KEY, --strict
#include "windows_platform.h"

#include "host/core/module.h"
#include "host/core/session.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstring>
#include <iostream>
#include <set>
#include <string>
#include <vector>

namespace {

const char* const usage =
    "usage: gaugehost-driver run PANEL [--script FILE] [--trace FILE] [OPTIONS]\n"
    "       gaugehost-driver test SCRIPT... [--trace-dir DIR] [OPTIONS]\n"
    "       gaugehost-driver bitmaps MODULE\n"
    "Runs gauge modules with the system's own loader, registry and message boxes;\n"
    "message boxes are answered OK. Modules are found beside the panel file, in\n"
    "--modules directories, in GAUGEHOST_MODULE_PATH (';'-separated) and in the\n"
    "modules folder beside this program's bin folder.\n"
    "  --trace-dir DIR   test: write each script's trace to DIR\\NAME.jsonl (NAME: the\n"
    "                    script's name without its extension)\n"
    "  --modules DIR     also look for modules in DIR (repeatable)\n"
    "  --clear-key KEY   delete KEY below HKEY_CURRENT_USER before the run and before\n"
    "                    each test script, so that each starts as on a first run\n"
    "  --strict          a gauge whose module or name is not found is an error\n"
    "                    (default: a placeholder, reported once)\n";

// The command line: a command, its operands and options.
struct Arguments {
    std::string command;
    std::vector<std::string> operands;
    std::vector<std::string> modules;
    std::string script, trace, trace_dir, clear_key;
    bool strict = false;
};

// Reads the command line; false with a message.
bool parse(int argc, char** argv, Arguments& a, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--modules" || word == "--script" || word == "--trace" ||
            word == "--trace-dir" || word == "--clear-key") {
            if (i + 1 == argc) {
                error = word + " needs a value";
                return false;
            }
            const std::string value = argv[++i];
            if (word == "--modules") {
                a.modules.push_back(value);
            } else {
                (word == "--script"      ? a.script
                 : word == "--trace"     ? a.trace
                 : word == "--trace-dir" ? a.trace_dir
                                         : a.clear_key) = value;
            }
        } else if (word == "--strict") {
            a.strict = true;
        } else if (word.size() > 1 && word[0] == '-') {
            error = "unknown option " + word;
            return false;
        } else if (a.command.empty()) {
            a.command = word;
        } else {
            a.operands.push_back(word);
        }
    }
    const bool run = a.command == "run", test = a.command == "test",
               bitmaps = a.command == "bitmaps";
    if (!run && !test && !bitmaps) {
        error = a.command.empty() ? "no command" : "unknown command " + a.command;
    } else if ((run || bitmaps) ? a.operands.size() != 1 : a.operands.empty()) {
        error = a.command + ": wrong number of operands";
    } else if (!run && (!a.script.empty() || !a.trace.empty())) {
        error = "--script and --trace belong to run";
    } else if (!test && !a.trace_dir.empty()) {
        error = "--trace-dir belongs to test";
    } else if (bitmaps && (!a.modules.empty() || !a.clear_key.empty() || a.strict)) {
        error = "bitmaps takes no options";
    }
    return error.empty();
}

// Called by EnumResourceNamesA for each bitmap resource: collects numeric ids.
BOOL CALLBACK collect_bitmap_id(HMODULE, LPCSTR, LPSTR name, LONG_PTR ids) {
    if (IS_INTRESOURCE(name)) {
        reinterpret_cast<std::set<int32_t>*>(ids)->insert(
            static_cast<int32_t>(reinterpret_cast<uintptr_t>(name)));
    }
    return TRUE;
}

// `bitmaps`: every numeric-id bitmap resource of a module as the system's
// loader finds it and the host reads it, one JSON object a line:
// {"id": 4096, "width": 35, "height": 113, "top_down": false, "bits_per_pixel": 8}.
int list_bitmaps(const std::string& path) {
    std::string error;
    const std::unique_ptr<host::Module> module = host::Module::load(path, error);
    if (!module) {
        std::cerr << "gaugehost-driver: " << error << "\n";
        return 1;
    }
    std::set<int32_t> ids;
    EnumResourceNamesA(static_cast<HMODULE>(module->system_handle()), RT_BITMAP, collect_bitmap_id,
                       reinterpret_cast<LONG_PTR>(&ids));
    int status = 0;
    for (const int32_t id : ids) {
        host::BitmapInfo info;
        if (!host::read_bitmap_info(module->bitmap(id), info)) {
            std::cerr << "gaugehost-driver: " << path << ": bitmap " << id
                      << " is not a DIB the host can show\n";
            status = 1;
            continue;
        }
        std::cout << "{\"id\": " << id << ", \"width\": " << info.width
                  << ", \"height\": " << info.height
                  << ", \"top_down\": " << (info.top_down ? "true" : "false")
                  << ", \"bits_per_pixel\": " << info.bits_per_pixel << "}\n";
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    // No system dialogs for crashes or missing files: report and exit instead.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    // Lines end in \n, as gaugehost writes them.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);

    Arguments a;
    std::string error;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::cout << usage << "Scenario script commands (one a line, '#' starts a comment):\n"
                  << host::scenario_help();
        return 0;
    }
    if (!parse(argc, argv, a, error)) {
        std::cerr << "gaugehost-driver: " << error << "\n" << usage;
        return 2;
    }
    if (a.command == "bitmaps") {
        return list_bitmaps(a.operands[0]);
    }
    const host::SessionOptions options{
        .program = "gaugehost-driver",
        .environment = {.module_search = host::module_search(a.modules),
                        .registry_deny = nullptr,
                        .registry_delete = driver::registry_delete,
                        .sound_fail = driver::sound_fail,
                        .strict = a.strict},
        .platform = {.prepare =
                         a.clear_key.empty()
                             ? std::function<bool(std::string&)>()
                             : [key = a.clear_key](
                                   std::string& why) { return driver::registry_delete(key, why); },
                     .connect = driver::connect_platform,
                     .disconnect = driver::disconnect_platform},
        .watch = nullptr};
    if (a.command == "run") {
        return host::run_panel(options, a.operands[0], a.script, a.trace);
    }
    return host::run_tests(options, a.operands, std::cout, a.trace_dir);
}

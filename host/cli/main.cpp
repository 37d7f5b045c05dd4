// gaugehost: runs gauge modules on a panel without the simulator.
//
//   gaugehost run PANEL [--script FILE] [--trace FILE] [--png FILE]
//                       [--png-every N DIR] [--sheet FILE [--sheet-every N]]
//   gaugehost test SCRIPT... [--trace-dir DIR]
//   gaugehost serve PANEL [--port 8098] [--registry-deny create|open|set] [--flight FILE]
//                         [--no-token] [--no-watch] [--edit] [--flightgear[=OPTIONS]]
//   gaugehost flightgear-protocol [--aircraft NAME]
// each with [--registry FILE | --registry-memory]
#include "host/cli/panel_images.h"
#include "host/core/native_platform.h"
#include "host/core/session.h"
#include "host/flightgear/link.h"
#include "host/render/png.h"
#include "host/web/server.h"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>

namespace {

// Options shared by run and test.
struct Common {
    std::vector<std::string> modules;
    std::string registry; // .reg hive file; empty = in memory (serve: the state directory's)
    bool registry_memory = false; // --registry-memory: no hive file, even for serve
    std::string sounds;           // the folder standing for the simulator's Sound folder
    bool strict = false;          // a gauge that can't be placed is an error
};

// The sound folder given, or the project's own beside the modules.
std::string sound_folder(const Common& common) {
    return common.sounds.empty() ? host::default_sound_folder() : common.sounds;
}
void use_sounds(const Common& common) {
    host::use_sound_folder(sound_folder(common));
}

// Keeps the registry in `file` (empty: in memory). On failure the message
// says how to run without that file; a file whose mode forbids writing is
// used in memory, which is said once, as is a lock taken over from a process
// that ended.
bool open_hive(const std::string& file, std::string& error) {
    if (!host::use_registry_file(file, error)) {
        error += "; use --registry FILE for another hive, or --registry-memory";
        return false;
    }
    static std::string noted;
    if (const std::string note = host::registry_status().lock_note;
        !note.empty() && note != noted) {
        noted = note;
        std::cerr << "gaugehost: " << note << std::endl;
    }
    static bool told = false;
    if (host::registry_status().read_only && !told) {
        told = true;
        std::cerr << "gaugehost: " << file
                  << " may not be written (its permissions forbid it): the registry is read "
                     "from it and kept in memory; standby frequencies tuned now will not be kept"
                  << std::endl;
    }
    return true;
}

// A command's exit status, 1 when a change of the registry could not be
// saved (each failure was reported as it happened).
int with_registry_saved(int status) {
    const platform::RegistryFileStatus registry = host::registry_status();
    if (registry.save_failures == 0) {
        return status;
    }
    std::cerr << "gaugehost: " << registry.save_failures << " change(s) of the registry could not "
              << "be saved to " << registry.file << " (last: " << registry.save_error << ")\n";
    return 1;
}

// Sessions with the native stand-ins: a fresh registry for each (from the
// hive file, or empty), every registry call and message box in the trace.
host::SessionOptions session_options(const Common& common) {
    return {.program = "gaugehost",
            .environment = {.module_search = host::module_search(common.modules),
                            .registry_deny = host::registry_deny,
                            .registry_delete = nullptr,
                            .sound_fail = host::sound_fail,
                            .strict = common.strict},
            .platform = {.prepare = [registry = common.registry](
                                        std::string& error) { return open_hive(registry, error); },
                         .connect = [](host::Host& host) { host::connect_platform(host); },
                         .disconnect =
                             [] {
                                 host::disconnect_platform();
                                 std::string ignored;
                                 host::registry_deny("none", ignored);
                             }},
            .watch = nullptr};
}

// The pictures of a run, drawn from the panel's placement to the end.
host::RunWatch picture_writer(const cli::ImageOptions& images) {
    return [images](host::Host& host) -> host::RunFinish {
        auto pictures = std::make_shared<cli::PanelImages>(host, images);
        return [pictures](std::string& error) { return pictures->finish(error); };
    };
}

// PNG bytes of a picture of `size` that `draw` paints.
template <typename Draw> std::string png_picture(gauge::PixelPoint size, Draw draw) {
    const render::Surface image = render::make_surface(size.x, size.y);
    draw(render::make_context(image.get()).get());
    const std::vector<uint8_t> png = render::encode_png(image.get());
    return std::string(png.begin(), png.end());
}

// The live panel's pictures: a gauge at its root-bitmap size as PNG bytes (the
// page scales it to its size on screen). Called by the web layer with the host
// locked, when the gauge's shown state has changed.
web::PictureProvider gauge_pictures() {
    auto cache = std::make_shared<render::PictureCache>();
    return [cache](const host::Host& host, size_t index) {
        return png_picture(host.root_size(index), [&](cairo_t* cr) {
            render::draw_gauge_elements(cr, host, index, *cache);
        });
    };
}

// A window's ground for the live panel (background bitmap and placeholders,
// the gauges go on top in the page) as PNG bytes of the window's size.
web::WindowPictureProvider window_pictures() {
    auto cache = std::make_shared<render::PictureCache>();
    return [cache](const host::Host& host, size_t window) {
        return png_picture(host.window_size(window), [&](cairo_t* cr) {
            render::draw_window_ground(cr, host, window, *cache);
        });
    };
}

// Where `serve` keeps the hive unless told otherwise: the user's state
// directory ($XDG_STATE_HOME, else ~/.local/state), in a folder of the
// program's name, made when missing. Empty with a message when there is no
// home to keep it in.
std::string state_hive_file(std::string& error) {
    namespace fs = std::filesystem;
    fs::path base;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && fs::path(state).is_absolute()) {
        base = state; // a relative value is to be ignored
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = fs::path(home) / ".local" / "state";
    } else {
        error = "no XDG_STATE_HOME or HOME to keep the registry in (use --registry FILE or "
                "--registry-memory)";
        return {};
    }
    const fs::path dir = base / "gaugehost";
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        error = "cannot make " + dir.string() + ": " + ec.message();
        return {};
    }
    return (dir / "registry.reg").string();
}

// What the page shows of the link to FlightGear.
std::function<web::LinkView()> link_view(const flightgear::Link& link) {
    return [&link] {
        const flightgear::LinkStatus s = link.status();
        return web::LinkView{.state = flightgear::link_state_name(s.state),
                             .address = s.address,
                             .driven = link.driven_tokens()};
    };
}

// `serve`: the panel live in the browser, with the registry kept in the hive
// file (the state directory's unless --registry names one; in memory with
// --registry-memory), refusing `deny` calls when given.
// `flightgear`: the link's options when --flightgear was given.
int serve_command(const Common& common, const std::string& panel, int port, const std::string& deny,
                  const std::string& flight, bool no_token, bool no_watch, bool edit,
                  const std::optional<std::string>& flightgear) {
    std::string error;
    std::unique_ptr<flightgear::Link> link;
    if (flightgear) {
        flightgear::LinkOptions link_options;
        if (flightgear::parse_link_options(*flightgear, link_options, error)) {
            link = flightgear::Link::open(
                link_options, [](const std::string& m) { std::cerr << "gaugehost: " << m << "\n"; },
                error);
        }
        if (!link) {
            std::cerr << "gaugehost: " << error << "\n";
            return 1;
        }
        const flightgear::LinkStatus s = link->status();
        std::cout << "gaugehost: the aircraft (" << s.aircraft
                  << ") comes from FlightGear: its stream on UDP port " << s.stream_port
                  << ", its property socket at " << s.address << std::endl;
    }
    use_sounds(common);
    std::string hive = common.registry;
    if (!common.registry_memory && hive.empty()) {
        hive = state_hive_file(error);
    }
    if (!error.empty() || !open_hive(hive, error) ||
        (!deny.empty() && !host::registry_deny(deny, error))) {
        std::cerr << "gaugehost: " << error << "\n";
        return 1;
    }
    const std::string kept = hive.empty() ? "in memory only"
                             : host::registry_status().read_only
                                 ? "in memory only, read from " + hive
                                 : "in " + hive;
    std::cout << "gaugehost: the registry (the radios' standby frequencies) is kept " << kept
              << std::endl;
    return with_registry_saved(web::serve({.panel = panel,
                                           .module_search = host::module_search(common.modules),
                                           .port = port,
                                           .picture = gauge_pictures(),
                                           .window_picture = window_pictures(),
                                           .strict = common.strict,
                                           .flight = flight,
                                           .registry_deny = deny,
                                           .sound_folder = sound_folder(common),
                                           .token = !no_token,
                                           .watch = !no_watch,
                                           .edit = edit,
                                           .aircraft_link = link.get(),
                                           .link_view = link ? link_view(*link) : nullptr}));
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"gaugehost: runs gauge modules on a panel without the simulator.\n"
                 "Modules are found beside the panel file, in --modules directories, in\n"
                 "GAUGEHOST_MODULE_PATH (colon-separated) and beside this program's build."};
    app.require_subcommand(1);
    app.fallthrough(); // --modules and --registry may follow the subcommand too
    Common common;
    app.add_option("--modules", common.modules, "Directory searched for modules (repeatable)");
    CLI::Option* registry_option =
        app.add_option("--registry", common.registry,
                       "Keep the modules' registry in this .reg file (default: in memory, empty; "
                       "serve: in the user's state directory); one gaugehost at a time uses it");
    app.add_flag("--registry-memory", common.registry_memory,
                 "Keep the registry in memory only, nothing kept after the command (the "
                 "default of run and test)");
    app.add_option("--sounds", common.sounds,
                   "Folder standing for the simulator's Sound folder, where the modules' "
                   "sounds load from (default: the project's Sound folder beside the modules)");
    app.add_flag("--strict", common.strict,
                 "A gauge whose module or name is not found is an error (default: a placeholder)");

    std::string panel, script, trace;
    CLI::App* run =
        app.add_subcommand("run", "Run a panel headlessly, writing its trace (JSON Lines)");
    run->add_option("PANEL", panel, "Panel file (panel.cfg form)")->required();
    run->add_option("--script", script, "Scenario script; - reads standard input");
    run->add_option("--trace", trace, "Write the trace to FILE instead of standard output");
    cli::ImageOptions images;
    const CLI::Range positive(1, std::numeric_limits<int>::max());
    std::pair<int, std::string> png_every{0, ""};
    run->add_option("--png", images.png, "Write the panel as a PNG at the end of the script")
        ->type_name("FILE");
    run->add_option("--png-every", png_every,
                    "Write the panel every N frames as DIR/frame-000123.png")
        ->type_name("N DIR")
        ->check(positive.application_index(0));
    CLI::Option* sheet = run->add_option("--sheet", images.sheet,
                                         "Write a contact sheet of the run (its frames on a grid)")
                             ->type_name("FILE");
    run->add_option("--sheet-every", images.sheet_every,
                    "Put every Nth frame on the sheet (default: at most 24 cells over the run)")
        ->type_name("N")
        ->check(positive)
        ->needs(sheet);

    const std::string commands =
        "Scenario script commands (one a line, '#' starts a comment):\n" + host::scenario_help();
    run->footer(commands);

    std::vector<std::string> scripts;
    CLI::App* test = app.add_subcommand(
        "test", "Run scenario scripts and check their expect lines; exit 1 on the first miss");
    test->add_option("SCRIPT", scripts, "Scenario scripts (each starts with 'panel PATH')")
        ->required()
        ->check(CLI::ExistingFile);
    std::string trace_dir;
    test->add_option("--trace-dir", trace_dir,
                     "Write each script's trace to DIR/NAME.jsonl (NAME: the script's name)")
        ->type_name("DIR");
    test->footer(commands);

    int port = 8098;
    std::string deny;
    CLI::App* serve = app.add_subcommand(
        "serve", "Run the panel live in the browser, at http://127.0.0.1:PORT/ (Ctrl-C stops it)");
    serve->add_option("PANEL", panel, "Panel file (panel.cfg form)")->required();
    serve->add_option("--port", port, "Port on 127.0.0.1 (0: any free port)")
        ->check(CLI::Range(0, 65535));
    serve->add_option("--registry-deny", deny, "Make the registry refuse create, open or set")
        ->check(CLI::IsMember({"create", "open", "set"}));

    std::string flight;
    serve->add_option("--flight", flight, "Scenario the page's Play button flies live")
        ->check(CLI::ExistingFile);
    bool no_token = false;
    serve->add_flag("--no-token", no_token,
                    "Let any local program use the panel without the token the printed "
                    "address carries (for scripts)");
    bool no_watch = false;
    serve->add_flag("--no-watch", no_watch,
                    "Don't reload a module in the running panel when its file changes (a "
                    "rebuild; by default its gauges restart in place, the rest going on)");
    bool edit = false;
    serve->add_flag("--edit", edit,
                    "Let the page lay the panel out (move, resize, add and remove gauges, "
                    "window titles) and save it over PANEL, the old file kept as PANEL.bak");

    std::string flightgear_options;
    CLI::Option* flightgear_option =
        serve
            ->add_option("--flightgear", flightgear_options,
                         "Take the aircraft from a running FlightGear (scripts/flightgear.sh "
                         "starts one): OPTIONS are stream=PORT (UDP, default 5790), props=PORT "
                         "(its property socket, default 5791), host=IPv4 address (default "
                         "127.0.0.1), aircraft=NAME (default c172p-amphibious), comma-separated")
            ->expected(0, 1)
            ->type_name("[=OPTIONS]");

    std::string protocol_aircraft = "c172p-amphibious";
    CLI::App* protocol = app.add_subcommand(
        "flightgear-protocol",
        "Print FlightGear's generic protocol file of the link's stream (the --data folder's "
        "Protocol/gaugehost.xml)");
    protocol->add_option("--aircraft", protocol_aircraft,
                         "The aircraft's tables (default c172p-amphibious)");

    CLI11_PARSE(app, argc, argv);
    if (*protocol) {
        const flightgear::Aircraft* a = flightgear::find_aircraft(protocol_aircraft);
        if (a == nullptr) {
            std::cerr << "gaugehost: no tables for the aircraft '" << protocol_aircraft << "'\n";
            return 1;
        }
        std::cout << flightgear::protocol_xml(*a);
        return 0;
    }
    if (registry_option->count() > 0 && common.registry.empty()) {
        std::cerr << "gaugehost: --registry needs a file name (--registry-memory keeps the "
                     "registry in memory only)\n";
        return 1;
    }
    if (common.registry_memory && !common.registry.empty()) {
        std::cerr << "gaugehost: --registry and --registry-memory exclude each other\n";
        return 1;
    }
    if (*serve) {
        return serve_command(common, panel, port, deny, flight, no_token, no_watch, edit,
                             flightgear_option->count() > 0
                                 ? std::optional<std::string>(flightgear_options)
                                 : std::nullopt);
    }
    use_sounds(common);
    host::SessionOptions options = session_options(common);
    if (*run) {
        images.every = png_every.first;
        images.every_dir = png_every.second;
        options.watch = picture_writer(images);
        return with_registry_saved(host::run_panel(options, panel, script, trace));
    }
    return with_registry_saved(host::run_tests(options, scripts, std::cout, trace_dir));
}

/*
 * Puts a resolved panel's gauges into a host, or checks without a host whether they would go in.
 * place_panel gives the host the windows and the placements, then runs place_gauge on each in
 * order; a gauge that can't be placed ends the run when strict, else becomes a placeholder.
 * check_panel loads the modules itself and stops at the first problem.
 */
#include "placement.h"

#include <map>
#include <memory>

namespace host {

bool place_gauge(Host& host, const std::string& panel_path, const Placement& placement, bool strict,
                 std::set<std::string>& reported, std::string& error) {
    const PanelEntry& e = placement.entry;
    std::string why = placement.problem;
    // A problem already found skips the host and is passed on as worded; only a failure of
    // host.place gets the path:line prefix.
    if (why.empty()) {
        if (host.place(placement.module_file, e.gauge, e.x, e.y, e.width, e.height, why, e.window,
                       e.install_parameter.value_or(0))) {
            return true;
        }
        why = panel_path + ":" + std::to_string(e.line) + ": " + why;
    }
    if (strict) {
        error = why;
        return false;
    }
    if (!e.problem.empty()) {
        host.warn(why + ": listed as missing, not drawn");
    } else if (placement.module_file.empty()) {
        // insert().second is true only for a name not yet in `reported`: three gauges of one
        // missing module give one warning but three placeholders.
        if (reported.insert(e.module).second) {
            host.warn(why + ": its gauges are drawn as placeholders");
        }
    } else {
        host.warn(why + ": drawn as a placeholder");
    }
    host.add_placeholder(e, why);
    return true;
}

bool check_panel(const ResolvedPanel& panel, std::string& error) {
    std::map<std::string, std::unique_ptr<Module>> modules; // by file
    std::set<std::pair<std::string, std::string>> placed;   // module file, gauge
    for (const Placement& placement : panel.placements) {
        const PanelEntry& e = placement.entry;
        std::string why = placement.problem;
        if (why.empty()) {
            // A reference into the map, so the load below fills the slot and later gauges of that
            // file reuse it.
            std::unique_ptr<Module>& module = modules[placement.module_file];
            if (!module) {
                module = Module::load(placement.module_file, why);
            }
            // The order matters: only a gauge that was found is recorded, and emplace fails on the
            // second a!one of the same file.
            if (module && find_placeable_gauge(*module, e.gauge, why) != nullptr &&
                !placed.emplace(placement.module_file, e.gauge).second) {
                why = already_placed(e.gauge);
            }
            if (!why.empty()) {
                why = panel.panel.path + ":" + std::to_string(e.line) + ": " + why;
            }
        }
        if (!why.empty()) {
            error = why;
            return false;
        }
    }
    return true;
}

bool place_panel(Host& host, const ResolvedPanel& panel, bool strict, std::string& error) {
    host.set_windows(panel.panel.windows);
    host.set_panel_gauges(panel.placements);
    std::set<std::string> reported;
    for (const Placement& placement : panel.placements) {
        if (!place_gauge(host, panel.panel.path, placement, strict, reported, error)) {
            return false;
        }
    }
    return true;
}

} // namespace host

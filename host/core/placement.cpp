#include "placement.h"

namespace host {

bool place_gauge(Host& host, const std::string& panel_path, const Placement& placement, bool strict,
                 std::set<std::string>& reported, std::string& error) {
    const PanelEntry& e = placement.entry;
    std::string why;
    if (placement.module_file.empty()) {
        why = module_not_found(panel_path, e);
        if (strict) {
            error = why;
            return false;
        }
        if (reported.insert(e.module).second) {
            host.warn(why + ": its gauges are drawn as placeholders");
        }
        host.add_placeholder(e, why);
        return true;
    }
    if (host.place(placement.module_file, e.gauge, e.x, e.y, e.width, e.height, why, e.window)) {
        return true;
    }
    why = panel_path + ":" + std::to_string(e.line) + ": " + why;
    if (strict) {
        error = why;
        return false;
    }
    host.warn(why + ": drawn as a placeholder");
    host.add_placeholder(e, why);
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

/*
 * Places a resolved panel's gauges on a host one by one and, after an edit, matches the running
 * gauges to the next panel so that those in both stay alive. place_all and waiting walk panel_ in
 * file order; apply works out the difference first and makes the next panel current at its end.
 * Placements are named by their position in panel_, so an index kept from before an apply may mean
 * another gauge after it.
 */
#include "panel_placements.h"

#include "host/core/placement.h"

#include <set>
#include <utility>
#include <vector>

namespace web {

namespace {

// The placement of `placements` that places a gauge: the first that can be
// placed with its module file and name.
std::optional<size_t> placing(const std::vector<Placement>& placements,
                              const host::PlacedGauge& gauge) {
    for (size_t k = 0; k < placements.size(); ++k) {
        const Placement& p = placements[k];
        // A placement with a problem never matches, even when its module file and gauge name
        // agree.
        if (p.problem.empty() && p.module_file == gauge.module->path() &&
            p.entry.gauge == gauge.name) {
            return k;
        }
    }
    return std::nullopt;
}

} // namespace

PanelPlacements::PanelPlacements(ResolvedPanel panel, bool strict,
                                 std::function<void(const std::string&)> diagnostics)
    : panel_(std::move(panel)), strict_(strict), diagnostics_(std::move(diagnostics)) {}

bool PanelPlacements::place_all(
    host::Host& h, const std::function<void(std::vector<host::Placeholder> waiting)>& placed,
    Strictness strictness) {
    // Strict needs both: a panel served strictly still gets placeholders when the caller passes
    // Strictness::never.
    const bool strict = strict_ && strictness == Strictness::as_served;
    std::set<std::string> reported; // missing modules already reported
    for (size_t k = 0; k < panel_.placements.size(); ++k) {
        std::string error;
        if (!host::place_gauge(h, panel_.panel.path, panel_.placements[k], strict, reported,
                               error)) {
            diagnostics_(error);
            return false;
        }
        // With three placements, the first call (k = 0) lists the second and third, and the last
        // call gets an empty list.
        placed(waiting(k + 1));
    }
    return true;
}

std::vector<host::Placeholder> PanelPlacements::waiting(size_t done) const {
    std::vector<host::Placeholder> out;
    for (size_t k = done; k < panel_.placements.size(); ++k) {
        const host::PanelEntry& e = panel_.placements[k].entry;
        // This is the entry's own problem, not the placement's: a gauge whose module was not found
        // is still listed.
        if (e.problem.empty()) {
            out.push_back(host::placeholder_of(e, "waiting to be placed"));
        }
    }
    return out;
}

void PanelPlacements::apply(host::Host& h, ResolvedPanel next) {
    std::vector<bool> kept(next.placements.size(), false);
    // Counting down keeps the indexes still to be visited valid when a gauge is removed.
    for (size_t i = h.gauges().size(); i-- > 0;) {
        const host::PlacedGauge& g = h.gauges()[i];
        const std::optional<size_t> p = placing(next.placements, g);
        // A placement keeps one gauge: if two running gauges match it, the one with the higher
        // index stays.
        if (!p || kept[*p]) {
            h.remove_gauge(i);
            continue;
        }
        kept[*p] = true;
        const host::PanelEntry& e = next.placements[*p].entry;
        h.move_gauge(i, e.x, e.y, e.width, e.height, e.window);
    }
    // Old placeholders go before the loop below, which may make new ones.
    h.clear_placeholders();
    h.set_windows(next.panel.windows);
    h.set_panel_gauges(next.placements);
    std::set<std::string> reported;
    for (size_t p = 0; p < next.placements.size(); ++p) {
        std::string error;
        if (!kept[p]) {
            host::place_gauge(h, next.panel.path, next.placements[p], false, reported, error);
        }
    }
    // The loops above read `next`, so it is moved from last.
    panel_ = std::move(next);
}

void PanelPlacements::module_found(size_t placement, std::string file) {
    Placement& p = panel_.placements[placement];
    // Both fields must change together, because placing() wants the file to match and the problem
    // to be empty. The index is not checked here.
    p.module_file = std::move(file);
    p.problem.clear();
}

std::optional<size_t> PanelPlacements::placement_of(const host::PlacedGauge& gauge) const {
    return placing(panel_.placements, gauge);
}

int PanelPlacements::line_of(const host::PlacedGauge& gauge) const {
    const std::optional<size_t> k = placement_of(gauge);
    return k ? panel_.placements[*k].entry.line : 0;
}

} // namespace web

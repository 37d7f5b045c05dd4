// The live panel's placements: the panel file as resolved, placing its
// gauges on a host, and laying the running panel out again after an edit.
// Used with the host's turn only: it holds no lock.
#pragma once

#include "host/core/host.h"
#include "host/core/panel.h"

#include <functional>
#include <optional>
#include <string>

namespace web {

using host::Placement;
using host::ResolvedPanel;

class PanelPlacements {
  public:
    // `strict`: a gauge that can't be placed fails the panel; otherwise it is
    // a placeholder.
    PanelPlacements(ResolvedPanel panel, bool strict,
                    std::function<void(const std::string&)> diagnostics);

    const ResolvedPanel& panel() const { return panel_; }

    // Places the panel's gauges on `h` in file order, calling `placed` after
    // each with the gauges yet to be placed, as placeholders (those whose
    // lines give them a place). False when one could not be placed in strict
    // mode (the message went to the diagnostics): the panel has failed.
    // `Strictness::never`: a gauge that can't be placed is a placeholder in
    // any mode (a flight's host: its failure must not end the panel).
    enum class Strictness { as_served, never };
    bool place_all(host::Host& h,
                   const std::function<void(std::vector<host::Placeholder> waiting)>& placed,
                   Strictness strictness = Strictness::as_served);
    // The gauges place_all has yet to place once it has placed `done`.
    std::vector<host::Placeholder> waiting(size_t done) const;
    // Lays the panel on `h` out as `next`: a gauge both place (its module
    // file and name) keeps running, moved or resized as its line now says; a
    // gauge `next` no longer places is killed, last first; a new one is
    // placed, installed and initialized (a placeholder when it can't be,
    // strict or not); windows' titles, visibility and sizes follow.
    void apply(host::Host& h, ResolvedPanel next);
    // A gauge's module that was not found is the file `file` now.
    void module_found(size_t placement, std::string file);

    // The placement that placed a gauge, and its panel line (0 for none).
    std::optional<size_t> placement_of(const host::PlacedGauge& gauge) const;
    int line_of(const host::PlacedGauge& gauge) const;

  private:
    ResolvedPanel panel_;
    const bool strict_;
    const std::function<void(const std::string&)> diagnostics_;
};

} // namespace web

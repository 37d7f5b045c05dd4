// Placing a panel file's gauges on a host: the one way from a resolved
// panel.cfg to placed gauges that the scenario runner and the live panel
// share, with the host's rule for gauges that can't be placed.
#pragma once

#include "host.h"
#include "panel.h"

#include <set>
#include <string>

namespace host {

// Places one gauge of the panel in its window. A gauge that can't be placed
// (its line gives no place for it, its module is not found or won't load,
// the module has no gauge of that name, or it is already placed) is an
// error when `strict`; otherwise it becomes a placeholder on the host (one
// that is listed but not drawn when its line gives no place) and is
// reported through Host::warn, once for a whole module that is missing
// (`reported` remembers which) and once for each other gauge. False only
// with an error, in `error` as "FILE:LINE: what is wrong".
bool place_gauge(Host& host, const std::string& panel_path, const Placement& placement, bool strict,
                 std::set<std::string>& reported, std::string& error);

// Checks, before any gauge is placed, that placing the panel when strict
// would place every gauge: each line gives a place, each module loads and
// has the gauge, no gauge of a module comes twice. Loads and unloads the
// modules (their init and deinit), but runs no gauge routine. False with the
// first gauge that would fail, in `error` as "FILE:LINE: what is wrong".
bool check_panel(const ResolvedPanel& panel, std::string& error);

// Gives the host the panel's windows and gauges, and places every gauge
// (place_gauge).
bool place_panel(Host& host, const ResolvedPanel& panel, bool strict, std::string& error);

} // namespace host

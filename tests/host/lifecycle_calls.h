// The standard lifecycle bodies as a host sees them, for the host's tests and
// a module's own: which services each routine calls, in what order, with what
// arguments.
#pragma once

#include <string>

namespace lifecycle_test {

// Loads the module and runs all seven routines of each gauge named
// gauge_name against a services table that records every call; returns the
// calls, each space-terminated: "query(ROOT) install(ROOT,7) ...", ROOT being
// the gauge whose element tree the call was given (install gives it a 20x10
// image), and "install_mouse(GAUGE,W,20x10)" with W the width of the mouse
// map's second entry (the first inside its parent).
std::string run_lifecycle(const char* module_path, const char* gauge_name);

} // namespace lifecycle_test

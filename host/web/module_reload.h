// Reload in place: the module files that changed while the panel runs,
// reloaded between two frames of the pilot's panel, and the notices that
// tell the page what happened (also of other kinds: the panel file changed
// on disk). module_changed and the notices are safe from any thread.
#pragma once

#include "panel_placements.h"

#include "host/core/host.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace web {

// A short notice for the page (a module reloaded, or why not), numbered
// from 1 in the order they came.
struct Notice {
    uint64_t id = 0;
    std::string text;
};

class ModuleReload {
  public:
    static constexpr size_t notices_kept = 20;

    // `changed` tells the page that a notice came.
    ModuleReload(std::function<void(const std::string&)> diagnostics,
                 std::function<void()> changed);

    // Before the panel starts: modules are to be loaded from private copies
    // (host::LoadFrom::private_copy), so that their files may be rebuilt or
    // overwritten while the panel runs; `search` is the module directories,
    // to find the module of a gauge that was not found.
    void enable(std::vector<std::string> search);
    bool enabled() const { return search_.has_value(); }

    // Any thread: the module file `file` has changed (FileWatch): also one
    // no gauge of the panel uses, which the palette lists.
    void module_changed(const std::string& file);
    // Any thread: how many module file changes were told (a module added,
    // rebuilt or removed), so that the page lists the palette again.
    uint64_t module_changes() const { return module_changes_; }
    // With the host's turn, before a frame of the pilot's panel: for each
    // file changed since the last, the gauges of that module are killed as
    // at shut-down, the module unloaded and loaded again, and its gauges
    // placed, installed and initialized at their places, every other gauge
    // and the aircraft going on; a gauge whose module was not found is
    // placed once it is there. A file whose bytes are those loaded is not
    // reloaded. A change that brings no news is not told: the bytes of the
    // build last reloaded in the same file (a linker's chmod or touch after
    // writing it), or a file removed after its build was told not to load
    // (a failed link). A new build that does not load (a file cut short, no module)
    // leaves the last good one running; gauges whose module never loaded
    // stay placeholders saying why, until it loads. Each is told in a notice.
    // True when the panel changed.
    bool reload(host::Host& h, PanelPlacements& placements);

    // Any thread: the latest notices, oldest first.
    std::vector<Notice> notices() const;
    // Any thread: shows `text` to the page as a notice, and on the diagnostics.
    void notice(const std::string& text);

  private:
    // What the last notice of a module file told: that it did not load, or
    // the file (device, inode) and bytes of the build it found loaded.
    struct Told {
        bool failed = false;
        uint64_t device = 0;
        uint64_t inode = 0;
        std::optional<size_t> digest;
    };

    bool reload_module(host::Host& h, PanelPlacements& placements, const std::string& file);

    const std::function<void(const std::string&)> diagnostics_;
    const std::function<void()> changed_;
    std::optional<std::vector<std::string>> search_; // set before the panel starts

    // Guards the files changed since the last reload.
    mutable std::mutex files_mutex_;
    std::set<std::string> changed_files_;
    std::atomic<uint64_t> module_changes_ = 0;
    // By file; only used with the host's turn.
    std::map<std::string, Told> told_;

    // Guards the notices and their count.
    mutable std::mutex notice_mutex_;
    std::deque<Notice> notices_;
    uint64_t notice_count_ = 0;
};

} // namespace web

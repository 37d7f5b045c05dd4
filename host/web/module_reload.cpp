#include "module_reload.h"

#include "host/core/module.h"
#include "host/core/placement.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <utility>

namespace web {

namespace {

// Whether two paths name the same file, also when it is missing.
bool same_file(const std::string& a, const std::string& b) {
    std::error_code ec;
    return !a.empty() && !b.empty() &&
           std::filesystem::weakly_canonical(a, ec) == std::filesystem::weakly_canonical(b, ec);
}

// The build loaded from `file`, when one runs; else null.
const host::Module* loaded_build(const host::Host& h, const std::string& file) {
    const auto g = std::ranges::find_if(
        h.gauges(), [&](const host::PlacedGauge& g) { return same_file(g.module->path(), file); });
    return g == h.gauges().end() ? nullptr : g->module;
}

} // namespace

ModuleReload::ModuleReload(std::function<void(const std::string&)> diagnostics,
                           std::function<void()> changed)
    : diagnostics_(std::move(diagnostics)), changed_(std::move(changed)) {}

void ModuleReload::enable(std::vector<std::string> search) {
    search_ = std::move(search);
}

void ModuleReload::module_changed(const std::string& file) {
    {
        std::lock_guard lock(files_mutex_);
        changed_files_.insert(file);
    }
    ++module_changes_;
    changed_();
}

bool ModuleReload::reload(host::Host& h, PanelPlacements& placements) {
    std::set<std::string> files;
    {
        std::lock_guard lock(files_mutex_);
        files.swap(changed_files_);
    }
    bool reloaded = false;
    for (const std::string& file : files) {
        reloaded = reload_module(h, placements, file) || reloaded;
    }
    return reloaded;
}

// One module file: the placements it serves (and those whose module was not
// found, when it is that file now) are taken off and placed again in panel
// order. False when the panel did not change.
bool ModuleReload::reload_module(host::Host& h, PanelPlacements& placements,
                                 const std::string& file) {
    const ResolvedPanel& panel = placements.panel();
    std::vector<size_t> affected;
    std::vector<std::string> found(panel.placements.size());
    for (size_t k = 0; k < panel.placements.size(); ++k) {
        const Placement& p = panel.placements[k];
        if (p.module_file.empty() && p.entry.problem.empty()) {
            std::string ambiguity;
            found[k] = host::find_module(panel.panel, p.entry.module, *search_, ambiguity);
        }
        if (same_file(p.module_file.empty() ? found[k] : p.module_file, file)) {
            affected.push_back(k);
        }
    }
    if (affected.empty()) {
        return false; // a file no gauge of the panel uses
    }
    const std::string name = std::filesystem::path(file).filename().string();
    struct stat now {};
    const bool present = stat(file.c_str(), &now) == 0;
    const auto last = told_.find(file);
    const bool told_failed = last != told_.end() && last->second.failed;
    // The file's build as loaded now, told so unless told already.
    const auto told_loaded = [&](const std::optional<size_t>& digest) {
        const Told seen = {.failed = false,
                           .device = present ? uint64_t{now.st_dev} : 0,
                           .inode = present ? uint64_t{now.st_ino} : 0,
                           .digest = digest};
        const bool news = last == told_.end() || last->second.failed ||
                          last->second.device != seen.device || last->second.inode != seen.inode ||
                          last->second.digest != digest;
        told_[file] = seen;
        return news;
    };
    // A build that does not load, told so unless it is the file of a build
    // told so already, removed since.
    const auto told_not_loaded = [&] {
        told_[file] = {.failed = true, .device = 0, .inode = 0, .digest = std::nullopt};
        return present || !told_failed;
    };
    const host::Module* loaded = loaded_build(h, file);
    if (loaded && loaded->digest() && loaded->digest() == host::file_digest(file)) {
        if (told_loaded(loaded->digest())) {
            notice(name + " not reloaded: its file holds the bytes already loaded");
        }
        return false;
    }
    // A new build that does not load (cut short, no module) leaves the last
    // good one running, where one runs.
    if (loaded) {
        std::string error;
        if (!host::Module::open(file, error, host::LoadFrom::private_copy)) {
            if (told_not_loaded()) {
                notice(name + " not reloaded: " + error + "; its last good build goes on");
            }
            return false;
        }
    }
    for (const size_t k : affected) {
        if (panel.placements[k].module_file.empty()) {
            placements.module_found(k, found[k]);
        }
        const Placement& p = panel.placements[k];
        h.unload_module(p.module_file);
        h.remove_placeholder(p.entry.line);
    }
    std::set<std::string> reported;
    std::string why;
    size_t placed = 0;
    for (const size_t k : affected) {
        const size_t before = h.gauges().size();
        std::string error; // none: placing not strictly makes a placeholder
        host::place_gauge(h, panel.panel.path, panel.placements[k], false, reported, error);
        if (h.gauges().size() == before) {
            why = h.placeholders().back().why;
            continue;
        }
        ++placed;
        size_t position = 0;
        for (size_t i = 0; i < before; ++i) {
            position += placements.placement_of(h.gauges()[i]) < k ? 1 : 0;
        }
        h.move_in_order(before, position);
    }
    std::string text = placed == 0 ? name + " not loaded"
                                   : name + " reloaded (" + std::to_string(placed) +
                                         (placed == 1 ? " gauge)" : " gauges)");
    if (!why.empty()) {
        text += ": " + why + " (a placeholder until it loads)";
    }
    if (placed == 0 ? told_not_loaded() : told_loaded(loaded_build(h, file)->digest())) {
        notice(text);
    }
    return true;
}

std::vector<Notice> ModuleReload::notices() const {
    std::lock_guard lock(notice_mutex_);
    return {notices_.begin(), notices_.end()};
}

// A notice for the page, and the same line on the diagnostics.
void ModuleReload::notice(const std::string& text) {
    diagnostics_(text);
    {
        std::lock_guard lock(notice_mutex_);
        notices_.push_back({.id = ++notice_count_, .text = text});
        if (notices_.size() > notices_kept) {
            notices_.pop_front();
        }
    }
    changed_();
}

} // namespace web

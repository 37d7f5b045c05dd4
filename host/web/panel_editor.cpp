/*
 * Keeps a panel file's text under edit beside the text last known to be on disk, and drives a
 * running panel from it. Edits, undo, redo, reload and disk changes go through apply(), which
 * resolves a candidate text and hands the result to the panel; the held texts and histories move
 * on only after the panel took it, so a refusal leaves them as they were. One mutex is held across
 * that whole sequence, while the comparison with the disk text decides whether saving or following
 * the file is allowed. read_palette stands apart: it shares no state with the editor and builds
 * its list from the module files alone.
 */
#include "panel_editor.h"

#include "host/core/ansi_text.h"
#include "host/core/host.h"
#include "host/core/module.h"
#include "host/core/panel.h"
#include "platform/ascii.h"
#include "platform/host_hooks.h"

#include <algorithm>
#include <filesystem>
#include <map>

namespace web {

// text_ copies the argument and disk_text_ then moves from it. This relies on text_ being declared
// before disk_text_, since members are initialized in declaration order; swapped, text_ would copy
// an emptied string.
PanelEditor::PanelEditor(std::string path, std::vector<std::string> module_search, std::string text,
                         std::function<void(const std::string&)> diagnostics)
    : path_(std::move(path)), module_search_(std::move(module_search)),
      diagnostics_(std::move(diagnostics)), text_(text), disk_text_(std::move(text)) {}

// Takes no lock itself: the callers hold mutex_. There are two ways to fail, and callers must test
// both: a text that does not resolve gives status 422 with access still done and the panel
// untouched, while a panel that refuses shows only in access, with status still 200.
PanelEditor::Answer PanelEditor::apply(LivePanel& panel, const std::string& text) {
    Answer answer;
    ResolvedPanel resolved;
    std::vector<std::string> warnings;
    if (!host::resolve_panel_text(path_, text, module_search_, resolved, warnings, answer.error)) {
        answer.status = 422;
        return answer;
    }
    for (const std::string& warning : warnings) {
        diagnostics_(warning);
    }
    answer.access = panel.apply_panel(std::move(resolved));
    return answer;
}

PanelEditor::Answer PanelEditor::edit(LivePanel& panel, const Edit& edit, std::string_view group) {
    std::lock_guard lock(mutex_);
    host::PanelDocument document(text_);
    Answer answer;
    if (!edit(document, answer.error)) {
        answer.status = 400;
        return answer;
    }
    std::string next = document.text();
    const Answer applied = apply(panel, next);
    if (applied.access != HostAccess::done || applied.status != 200) {
        return applied;
    }
    // The exchange stores the new text and hands the old one to the history. With texts A, B, C
    // made by two edits of one group, the first push keeps A and the second drops B, so a single
    // undo goes from C to A.
    undo_.push(std::exchange(text_, std::move(next)), group);
    // The histories hold whole texts, not differences, so redoing an older one after a new edit
    // would discard that edit.
    redo_.clear();
    return answer;
}

PanelEditor::Answer PanelEditor::undo(LivePanel& panel) {
    std::lock_guard lock(mutex_);
    if (undo_.empty()) {
        return {.access = HostAccess::done, .status = 409, .error = "nothing to undo", .line = 0};
    }
    // Only looked at here, and taken out once the panel accepted it, so a refused undo can be
    // tried again.
    const Answer applied = apply(panel, undo_.newest());
    if (applied.access == HostAccess::done && applied.status == 200) {
        redo_.push(std::exchange(text_, undo_.take()));
    }
    return applied;
}

PanelEditor::Answer PanelEditor::redo(LivePanel& panel) {
    std::lock_guard lock(mutex_);
    if (redo_.empty()) {
        return {.access = HostAccess::done, .status = 409, .error = "nothing to redo", .line = 0};
    }
    const Answer applied = apply(panel, redo_.newest());
    if (applied.access == HostAccess::done && applied.status == 200) {
        // Pushed without a group, which also resets the history's group: the next edit starts an
        // undo step of its own even if it names the group used before.
        undo_.push(std::exchange(text_, redo_.take()));
    }
    return applied;
}

namespace {

// The backups beside the file a panel's path leads to move down a generation
// (PANEL.bak to PANEL.bak.1, ... to PANEL.bak.N, the oldest dropped), each
// renamed, so that no link there is followed; only regular files move (what
// else stands at PANEL.bak makes replace_file refuse the save, as before).
void keep_backups(const std::string& path) {
    std::string target, error;
    if (!platform::resolve_file(path, target, error)) {
        return; // replace_file says why
    }
    const auto generation = [&](size_t n) {
        return target + ".bak" + (n == 0 ? "" : "." + std::to_string(n));
    };
    // Goes from the oldest down so that no rename overwrites a file still to be moved. With three
    // kept, n is 1 and then 0: .bak.1 replaces .bak.2, then .bak becomes .bak.1. The decrement
    // sits in the test so that the body also runs for 0 without the unsigned count wrapping.
    for (size_t n = PanelEditor::backups_kept - 1; n-- > 0;) {
        std::error_code ec;
        // A missing generation is not a regular file and is skipped, and a failed rename is
        // ignored.
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(generation(n), ec))) {
            std::filesystem::rename(generation(n), generation(n + 1), ec);
        }
    }
}

} // namespace

PanelEditor::Answer PanelEditor::save() {
    std::lock_guard lock(mutex_);
    Answer answer;
    std::string on_disk;
    // A file that can't be read, for instance because it was removed, is refused just like one
    // whose bytes differ.
    if (!host::read_file_bytes(path_, on_disk) || on_disk != disk_text_) {
        answer.status = 409;
        answer.error = path_ +
                       " has changed on disk since it was loaded, so it was not saved: Reload "
                       "takes it as it is now (the edits here are dropped), Download keeps them";
        return answer;
    }
    // The file as it was loaded goes to PANEL.bak first; nothing is
    // replaced when that fails. The older backups move down a generation.
    keep_backups(path_);
    if (!platform::replace_file(path_, text_, answer.error, &disk_text_)) {
        answer.status = 500;
        return answer;
    }
    // Set only after the write succeeded, so a failed save leaves the text dirty. The histories
    // stay, so edits can still be undone past a save.
    disk_text_ = text_;
    return answer;
}

PanelEditor::Answer PanelEditor::reload(LivePanel& panel) {
    std::lock_guard lock(mutex_);
    std::string on_disk;
    if (!host::read_file_bytes(path_, on_disk)) {
        return {.access = HostAccess::done,
                .status = 500,
                .error = path_ + ": cannot read the panel file",
                .line = 0};
    }
    const Answer applied = apply(panel, on_disk);
    if (applied.access == HostAccess::done && applied.status == 200) {
        text_ = disk_text_ = std::move(on_disk);
        undo_.clear();
        redo_.clear();
    }
    return applied;
}

void PanelEditor::follow_disk(LivePanel& panel) {
    std::lock_guard lock(mutex_);
    std::string on_disk;
    // Gone (the next change brings it back) or this editor's own save.
    if (!host::read_file_bytes(path_, on_disk) || on_disk == disk_text_) {
        return;
    }
    const std::string name = std::filesystem::path(path_).filename().string();
    // disk_text_ keeps the old bytes here, and that is what makes save() refuse afterwards.
    if (text_ != disk_text_) {
        panel.notice(name + " changed on disk; the layout edited here is kept (Save refuses, " +
                     "Reload takes the file)");
        return;
    }
    const Answer applied = apply(panel, on_disk);
    // disk_text_ is not updated on this path either, so the next call still sees a difference and
    // tries again.
    if (applied.access != HostAccess::done || applied.status != 200) {
        panel.notice(
            name + " changed on disk but the panel did not follow it (" +
            (applied.error.empty() ? "a flight or a message box has the panel" : applied.error) +
            "); saving the file again retries");
        return;
    }
    text_ = disk_text_ = std::move(on_disk);
    undo_.clear();
    redo_.clear();
    panel.notice(name + " changed on disk; the panel follows it");
}

std::string PanelEditor::text() const {
    std::lock_guard lock(mutex_);
    return text_;
}

std::string PanelEditor::disk_text() const {
    std::lock_guard lock(mutex_);
    return disk_text_;
}

PanelEditor::State PanelEditor::state() const {
    std::lock_guard lock(mutex_);
    // Compared by content, so undoing back to the saved text counts as clean again.
    return {.dirty = text_ != disk_text_,
            .undo = !undo_.empty(),
            .redo = !redo_.empty(),
            .encoding = host::PanelDocument(text_).encoding()};
}

std::string PanelEditor::Placed::where() const {
    return "window \"" + window_title + "\", line " + std::to_string(line) + ", at " +
           std::to_string(x) + ", " + std::to_string(y);
}

std::optional<PanelEditor::Placed>
PanelEditor::placed(std::string_view text, std::string_view module, std::string_view gauge) const {
    host::Panel panel;
    std::string error;
    if (!host::read_panel_text(path_, text, panel, error)) {
        return std::nullopt;
    }
    for (const host::PanelEntry& e : panel.entries) {
        // The module matches in any letter case, the gauge name only exactly.
        if (e.problem.empty() && platform::equal_nocase(e.module, module) && e.gauge == gauge) {
            return Placed{.line = e.line,
                          .window = e.window,
                          .window_title = host::display_text(panel.windows[e.window].title),
                          .x = e.x,
                          .y = e.y};
        }
    }
    return std::nullopt;
}

namespace {

// A DIB (as a resource holds it) as a .bmp file: the 14-byte file header in
// front, its pixels after the info header and the colour table.
std::string bmp_file(std::span<const uint8_t> dib, const host::BitmapInfo& info) {
    // Reads a little-endian 32-bit value. The highest read is at offset 32, so the DIB must hold
    // at least 36 bytes; the caller has read_bitmap_info accept it first.
    const auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(dib[at] | dib[at + 1] << 8 | dib[at + 2] << 16 |
                                     dib[at + 3] << 24);
    };
    const uint32_t used = u32(32);
    // At 8 bits a count of 0 means the full table of 256. With a 40-byte info header the pixels
    // then start at 14 + 40 + 256 * 4 = 1078.
    const uint32_t colours = info.bits_per_pixel == 8 ? (used != 0 ? used : 256) : used;
    const uint32_t offset = 14 + u32(0) + colours * 4;
    const auto size = static_cast<uint32_t>(14 + dib.size());
    std::string file = "BM";
    // Size, a reserved zero and the pixel offset, low byte first; with the two letters they make
    // up the 14 bytes.
    for (const uint32_t field : {size, uint32_t{0}, offset}) {
        for (int k = 0; k < 4; ++k) {
            file += static_cast<char>(field >> (8 * k));
        }
    }
    file.append(reinterpret_cast<const char*>(dib.data()), dib.size());
    return file;
}

} // namespace

std::vector<PaletteGauge> read_palette(const std::vector<std::string>& dirs,
                                       std::vector<std::string>& problems) {
    namespace fs = std::filesystem;
    // A module for each name in any letter case, as the panel finds them:
    // the first directory's file (its name as it spells it).
    std::map<std::string, std::pair<std::string, std::string>> files; // lower case -> name, file
    for (const std::string& dir : dirs) {
        std::error_code ec;
        // A directory that can't be opened sets ec and is passed over without an entry in
        // problems.
        for (fs::directory_iterator it(dir.empty() ? "." : dir, ec), end; !ec && it != end;
             it.increment(ec)) {
            if (platform::equal_nocase(it->path().extension().string(), host::module_suffix()) &&
                it->is_regular_file(ec)) {
                std::string name = it->path().stem().string();
                std::string key = name;
                std::transform(key.begin(), key.end(), key.begin(), platform::ascii_lower);
                // emplace leaves an existing key alone, which is how the earlier directory wins.
                files.emplace(key, std::pair(std::move(name), it->path().string()));
            }
        }
    }
    std::vector<PaletteGauge> palette;
    for (const auto& [key, found] : files) {
        const auto& [name, file] = found;
        std::string error;
        // A fresh image of its own: never the one a running gauge uses (whose
        // records the panel thread writes), and a rebuilt file's new bytes.
        const std::unique_ptr<host::Module> module =
            host::Module::open(file, error, host::LoadFrom::private_copy);
        if (!module) {
            problems.push_back(error);
            continue;
        }
        // The module is released at the end of each round, so entries copy its strings and bitmap
        // bytes and keep no pointer into it.
        for (const gauge::GaugeHeader* g : module->gauges()) {
            PaletteGauge& entry = palette.emplace_back();
            entry.module = name;
            entry.gauge = g->name != nullptr ? g->name : "";
            const gauge::ElementHeader* root = g->root_list != nullptr ? g->root_list[0] : nullptr;
            host::BitmapInfo info;
            const std::span<const uint8_t> dib =
                root != nullptr ? module->bitmap(root->image_id) : std::span<const uint8_t>();
            // A gauge without a readable root bitmap stays in the palette, with size 0 by 0 and an
            // empty bmp.
            if (host::read_bitmap_info(dib, info)) {
                const gauge::PixelPoint size =
                    host::shown_size(*g, {info.width, info.height}, 0, 0);
                entry.width = size.x;
                entry.height = size.y;
                entry.bmp = bmp_file(dib, info);
            }
        }
    }
    return palette;
}

} // namespace web

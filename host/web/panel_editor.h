// The served panel file as the page edits it (serve --edit): the text is held
// as a PanelDocument, each edit is read back as a panel and laid out on the
// running panel (LivePanel::apply_panel), with undo and redo over the texts.
// Save writes the text back over the file, keeping the old one as
// panel.cfg.bak; a file changed on disk since it was loaded is not
// overwritten. And the palette: every gauge of every module in the module
// directories, each with its root bitmap.
#pragma once

#include "live_panel.h"

#include "host/core/panel_document.h"

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace web {

// Earlier (or later) texts of the edited panel, the newest next: at most
// `most` are kept, the oldest dropped, so that a long session of edits holds
// a bounded amount of memory. Pushes of one `group` in a row (the steps of an
// arrow key held down) keep the first one's text alone: they are undone as
// one.
class EditHistory {
  public:
    explicit EditHistory(size_t most) : most_(most) {}

    void push(std::string text, std::string_view group = {}) {
        if (!group.empty() && group == group_ && !texts_.empty()) {
            return;
        }
        group_ = group;
        texts_.push_back(std::move(text));
        if (texts_.size() > most_) {
            texts_.pop_front();
        }
    }
    // The newest text, taken out; the history must not be empty.
    std::string take() {
        group_.clear();
        std::string text = std::move(texts_.back());
        texts_.pop_back();
        return text;
    }
    const std::string& newest() const { return texts_.back(); }
    bool empty() const { return texts_.empty(); }
    size_t size() const { return texts_.size(); }
    void clear() {
        group_.clear();
        texts_.clear();
    }

  private:
    size_t most_;
    std::deque<std::string> texts_;
    std::string group_; // the newest push's group ("" for none)
};

class PanelEditor {
  public:
    // `text`: the file's bytes the served panel was read from.
    PanelEditor(std::string path, std::vector<std::string> module_search, std::string text,
                std::function<void(const std::string&)> diagnostics);

    // What an edit came to: `access` when the panel would not take it, else
    // `status` 200, or the status and message of a refusal. `line`: the line
    // an added gauge is on.
    struct Answer {
        HostAccess access = HostAccess::done;
        int status = 200;
        std::string error;
        int line = 0;
    };
    using Edit = std::function<bool(host::PanelDocument&, std::string& error)>;
    // Makes the edit on a copy of the text, lays the panel out as it reads
    // now, and keeps it (undoable) once the panel took it. Edits of one
    // `group` in a row are one undo step (EditHistory::push).
    Answer edit(LivePanel& panel, const Edit& edit, std::string_view group = {});
    Answer undo(LivePanel& panel);
    Answer redo(LivePanel& panel);
    // Writes the text over the file (its old bytes to FILE.bak beside the
    // file a link leads to, first), each atomically (platform::replace_file).
    // backups_kept generations are kept: FILE.bak the last, FILE.bak.1 the
    // one before, and so on.
    // 409 when the file on disk is no longer what was loaded; 500 with the
    // reason, the file as it was, when the backup or the file can't be
    // written or the file's mode forbids writing it.
    Answer save();
    static constexpr size_t backups_kept = 3;
    // The edits that can be undone: the oldest past this is dropped.
    static constexpr size_t undo_kept = 200;
    // Takes the file as it is on disk now, dropping the edits and their undo.
    Answer reload(LivePanel& panel);
    // The file changed on disk (edited by hand): the panel follows it, its
    // unchanged lines running on, unless the file holds what this editor last
    // loaded or saved (its own save), or edits here are not saved (they are
    // kept: Save refuses, Reload takes the file). Each outcome is a notice.
    void follow_disk(LivePanel& panel);

    // The text as edited (what Save writes, and Download gives).
    std::string text() const;
    // The file's text as last loaded or saved: a change on disk that equals
    // it is this editor's own save.
    std::string disk_text() const;
    struct State {
        bool dirty = false; // the text differs from the file's
        bool undo = false, redo = false;
        host::PanelDocument::Encoding encoding = host::PanelDocument::Encoding::cp1252;
    };
    State state() const;

    // Where the panel text `text` (the text as edited, or an edit's) places
    // gauge `gauge` of `module` (its module named in any letter case), on the
    // first line that names it; none when no line does. Takes no lock. A module serves one instance
    // of each gauge, so the palette marks it and adding it again is refused.
    struct Placed {
        int line = 0;
        size_t window = 0;
        std::string window_title; // as the page shows it
        int x = 0, y = 0;
        // "window \"Main\", line 7, at 10, 10"
        std::string where() const;
    };
    std::optional<Placed> placed(std::string_view text, std::string_view module,
                                 std::string_view gauge) const;

  private:
    // Lays the panel out as `text` reads; the access, or a refusal.
    Answer apply(LivePanel& panel, const std::string& text);
    // Lays the panel out as the file's `on_disk` text reads and, when the
    // panel took it, holds that text as loaded, the edits and undo dropped.
    Answer take(LivePanel& panel, std::string on_disk);

    const std::string path_;
    const std::vector<std::string> module_search_;
    std::function<void(const std::string&)> diagnostics_;
    mutable std::mutex mutex_; // edits one at a time, in the order they came
    std::string text_, disk_text_;
    EditHistory undo_{undo_kept}, redo_{undo_kept}; // earlier and undone texts
};

// One gauge a module offers, for the palette: read from the module's records
// and resources without running its module_init or any of its routines.
struct PaletteGauge {
    std::string module;        // as panel lines name it: the file's name without extension
    std::string gauge;         // as in its Linkage (bytes)
    int width = 0, height = 0; // its size when added: a line without a size (host::shown_size)
    std::string bmp;           // its root bitmap as a .bmp file; empty when it has none
};

// Every gauge of every module file in `dirs` (the first of a name wins, as
// panels find them), in name order; a file that won't load is reported in
// `problems` and left out.
std::vector<PaletteGauge> read_palette(const std::vector<std::string>& dirs,
                                       std::vector<std::string>& problems);

} // namespace web

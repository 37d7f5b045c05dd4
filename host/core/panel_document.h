// A panel file held as its lines, for editing the layout it gives: each edit
// changes only the lines it touches. Comments, blank lines, unknown keys and
// sections, lines the reader passes over, key order and letter case, line
// ends and the file's encoding stay as they were. Lines are found with the
// reader's own scanner (scan_panel), so an edit and a later read agree.
//
//   [Window00]                          move gauge of line 3 to 30, 40:
//   visible=1 // shown at start           gauge00=a!one, 30, 40 ; note
//   gauge00=a!one, 1, 2 ; note          (the module!gauge and the comment
//   GAUGE01=b!two, 5, 6                  kept as written; the CRLF too)
//
// Removing gauge00 above renames GAUGE01 to GAUGE00: a reader that counts
// gaugeNN up stops at the first gap.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace host {

class PanelDocument {
  public:
    explicit PanelDocument(std::string_view text);

    // The file's text as it stands now.
    std::string text() const;

    // The code page of the file: UTF-8 when it holds UTF-8 beyond ASCII,
    // else cp1252, the simulator's own.
    enum class Encoding { utf8, cp1252 };
    Encoding encoding() const { return encoding_; }

    // Every edit is all or nothing: false with a message in `error` and the
    // text as it was. Windows are counted in file order from 0, as
    // Panel::windows; gauges are named by the line they are on.

    // Puts the gauge of `line` at x, y; with a width (and a height) when they
    // are not 0, keeping the line's own size fields as written when both are
    // keep_size.
    static constexpr int keep_size = -1;
    bool place_gauge(int line, int x, int y, int width, int height, std::string& error);
    // Removes the gauge of `line`; the window's later gaugeNN keys are
    // numbered on from its number.
    bool remove_gauge(int line, std::string& error);
    // Removes the gauges of `lines`, each named by the line it is on before
    // any of them is removed.
    bool remove_gauges(std::vector<int> lines, std::string& error);
    // Adds `module!gauge, x, y` to window `window` as its next gaugeNN, after
    // its last gauge line. `line` is the new line's number.
    bool add_gauge(size_t window, std::string_view module, std::string_view gauge, int x, int y,
                   int& line, std::string& error);
    // Moves the gauge of `line` to window `window` at x, y: its line leaves
    // its section (renumbered as a removal is) and becomes the window's next
    // gaugeNN, its other fields, note and comment as written. In its own
    // window it is a move (place_gauge). `moved_to` is the line it is on now.
    bool move_gauge(int line, size_t window, int x, int y, int& moved_to, std::string& error);
    // The window's size_mm= (width, and a height unless it is 0; its height
    // as written when keep_size), replacing its value or added after the
    // section's header.
    bool set_size_mm(size_t window, int width, int height, std::string& error);
    // The window's title in [Window Titles] (a section added at the end when
    // the file has none). The title comes as UTF-8, at most max_title_chars
    // characters, and is written in the file's encoding; refused when that
    // can't hold it.
    static constexpr size_t max_title_chars = 100;
    bool set_title(size_t window, std::string_view title, std::string& error);
    // The window's visible= key (added after its section's header when the
    // file has none and it is to be hidden).
    bool set_visible(size_t window, bool visible, std::string& error);

  private:
    struct Line {
        std::string text; // without its end
        std::string end;  // "\r\n", "\n", or "" for a last line without one
    };
    // The window's section: its header's index in lines_ and the index past
    // its last line. False with a message when there is no such window.
    bool find_window(size_t window, size_t& header, size_t& end, std::string& error) const;
    // Where a gauge added to the window goes (the index of the line it is
    // inserted before) and the key it gets.
    bool next_gauge(size_t window, size_t& at, std::string& key, std::string& error) const;
    // Inserts a line before index `at`, with the file's line end.
    void insert(size_t at, std::string text);
    // Replaces what a key line's value is with `value`.
    void set_value(size_t index, std::string_view value);

    std::vector<Line> lines_;
    std::string end_ = "\n"; // the line end new lines get: the first line's
    Encoding encoding_ = Encoding::cp1252;
};

} // namespace host

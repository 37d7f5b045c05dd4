/*
 * Edits a panel file's text line by line, so that whatever an edit does not touch (comments,
 * spacing, unknown keys, line ends) comes back as it was written. The text is held as lines, each
 * with its own line end. An edit joins them, scans the result afresh to learn what each line
 * means, and then changes bytes in the held lines at the same indices. Line numbers in calls count
 * from 1, indices from 0, and windows by their order in the file. Inserting or removing moves the
 * lines below, so numbers taken earlier go stale; adding and moving therefore hand back the new
 * one. An edit that fails leaves the lines as they were.
 */
#include "panel_document.h"

#include "ansi_text.h"
#include "panel.h"

#include <algorithm>
#include <charconv>

namespace host {

namespace {

// Every line of the text as the reader sees it; index i is line i + 1.
std::vector<PanelLine> scan(std::string_view text) {
    // The lines are copies that own their strings, so callers may pass a temporary such as text()
    // and keep the result.
    std::vector<PanelLine> lines;
    scan_panel(text, [&](const PanelLine& line) {
        lines.push_back(line);
        return true;
    });
    return lines;
}

// The number after a gaugeNN key's "gauge", or -1 when it has none.
int gauge_number(std::string_view key) {
    // The caller must have checked is_gauge_key, since the five letters are cut off unseen.
    // "gauge07" gives 7; trailing letters or a number too large for an int give -1.
    int number = -1;
    const std::string_view digits = key.substr(5);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    return ec == std::errc() && end == digits.data() + digits.size() ? number : -1;
}

// "gauge" as the key spells it, and the number, at least two digits.
std::string gauge_key(std::string_view prefix, int number) {
    // Numbers below 10 get a leading zero: 7 becomes "gauge07", while 12 and 123 stay as they are.
    std::string digits = std::to_string(number);
    return std::string(prefix) + (digits.size() < 2 ? "0" : "") + digits;
}

// Text without the blanks at its end.
std::string_view trim_end(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// The fields of `fields` (",x, y, ..." as written) from the (n + 1)-th on,
// each with its comma: after_fields(",1,2,80", 2) is ",80".
std::string_view after_fields(std::string_view fields, int n) {
    for (int skip = 0; skip < n && !fields.empty(); ++skip) {
        // The search starts at 1 because the text begins with a comma of its own. When the fields
        // run out the result is empty, which callers read as nothing written there.
        const size_t next = fields.find(',', 1);
        fields = next == std::string_view::npos ? std::string_view() : fields.substr(next);
    }
    return fields;
}

// module!gauge, x, y[, w[, h[, parameters]]]: the position and size, and a
// "; note" after them, are what an edit writes; the name and the parameters
// stay as written ("a!b, 1, 2, 40,, CP" resized to 80 x 60 is
// "a!b, 1, 2, 80, 60, CP").
std::string gauge_value(std::string_view old_value, int x, int y, int width, int height) {
    const size_t bang = old_value.find('!');
    // Looking from the '!' on keeps a comma before it from ending the name. With no comma at all
    // the whole value is the name, and the position is added after it.
    const size_t comma = old_value.find(',', bang == std::string_view::npos ? 0 : bang);
    std::string value = std::string(trim_end(old_value.substr(0, comma))) + ", " +
                        std::to_string(x) + ", " + std::to_string(y);
    // A ';' after the first comma starts the note. It is cut off here, so that it is not taken for
    // part of the last field, and put back at the end.
    const size_t note = comma == std::string_view::npos ? comma : old_value.find(';', comma);
    // The fields after the name, as written.
    const std::string_view fields = comma == std::string_view::npos
                                        ? std::string_view()
                                        : old_value.substr(comma, note - comma);
    if (width == PanelDocument::keep_size) {
        // Keeping the size copies everything after x and y untouched: ", 1, 2, 40,, CP" leaves ",
        // 40,, CP".
        value += trim_end(after_fields(fields, 2));
    } else {
        const std::string_view parameters = trim_end(after_fields(fields, 4));
        // Fields count by position, so a size of 0 is written as an empty field when something
        // follows it; without that, "CP" would slide into the width's place. With no parameters, a
        // zero height is left out, and a zero width too if the height is zero.
        if (width > 0 || height > 0 || !parameters.empty()) {
            value += ", " + (width > 0 ? std::to_string(width) : std::string());
        }
        if (height > 0 || !parameters.empty()) {
            value += ", " + (height > 0 ? std::to_string(height) : std::string());
        }
        value += parameters;
    }
    if (note != std::string_view::npos) {
        value += ' ';
        value += old_value.substr(note);
    }
    return value;
}

// Whether `line` is a gauge line of a window section; false with a message
// when not.
bool gauge_line(const std::vector<PanelLine>& lines, int line, std::string& error) {
    // The range test comes first because the later ones index with line - 1.
    if (line < 1 || static_cast<size_t>(line) > lines.size() ||
        lines[line - 1].kind != PanelLine::Kind::key || !is_gauge_key(lines[line - 1].key) ||
        !is_window_section(lines[line - 1].section)) {
        error = "line " + std::to_string(line) + " places no gauge";
        return false;
    }
    return true;
}

// Where a key line's key starts in its bytes.
size_t key_at(const std::string& text) {
    return text.find_first_not_of(" \t");
}

} // namespace

PanelDocument::PanelDocument(std::string_view text) {
    // A last line without '\n' gets an empty end, and a text that ends in '\n' yields no extra
    // empty line, so joining the lines gives back the same bytes.
    for (size_t at = 0; at < text.size();) {
        const size_t newline = text.find('\n', at);
        const size_t end = newline == std::string_view::npos ? text.size() : newline;
        Line line{.text = std::string(text.substr(at, end - at)), .end = {}};
        if (newline != std::string_view::npos) {
            line.end = "\n";
            if (line.text.ends_with('\r')) {
                line.text.pop_back();
                line.end = "\r\n";
            }
        }
        at = newline == std::string_view::npos ? text.size() : newline + 1;
        lines_.push_back(std::move(line));
    }
    // New lines take the first line's ending, so a file with "\r\n" keeps that style. If the first
    // line has none, the default stays.
    if (!lines_.empty() && !lines_[0].end.empty()) {
        end_ = lines_[0].end;
    }
    // UTF-8 is assumed just when the bytes are valid and at least one is beyond ASCII. A plain
    // ASCII file counts as cp1252, which limits the characters a new title may have.
    encoding_ = is_utf8(text) && std::ranges::any_of(text, [](char c) { return c & 0x80; })
                    ? Encoding::utf8
                    : Encoding::cp1252;
}

std::string PanelDocument::text() const {
    std::string out;
    for (const Line& line : lines_) {
        out += line.text;
        out += line.end;
    }
    return out;
}

// Finds the window by its place among the [WindowNN] headers, not by its NN: if [Window05] comes
// first, it is window 0. `header` is the header's index and `end` the index just past the section,
// which is the next header of whatever kind or the end of the file.
bool PanelDocument::find_window(size_t window, size_t& header, size_t& end,
                                std::string& error) const {
    size_t count = 0;
    bool found = false;
    for (const PanelLine& line : scan(text())) {
        const auto index = static_cast<size_t>(line.number - 1);
        if (line.kind != PanelLine::Kind::section) {
            continue;
        }
        if (found) {
            end = index;
            return true;
        }
        // The count moves on at window headers alone, so other sections in between do not shift
        // the numbering.
        if (is_window_section(line.section) && count++ == window) {
            found = true;
            header = index;
        }
    }
    end = lines_.size();
    if (!found) {
        error = "the panel has no window " + std::to_string(window);
    }
    return found;
}

// Puts a line before index `at`, or at the end when `at` equals the line count. Indices from an
// earlier scan that are at or past `at` are off by one afterwards.
void PanelDocument::insert(size_t at, std::string text) {
    Line line{.text = std::move(text), .end = end_};
    if (at == lines_.size() && !lines_.empty() && lines_.back().end.empty()) {
        // The file ends without a line end: the new last line does so too.
        lines_.back().end = end_;
        line.end.clear();
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

// The line is scanned by itself, so the offsets are into its own bytes. Replacing just that range
// leaves the key, the blanks around the value and a trailing comment in place. The index must be
// that of a key line.
void PanelDocument::set_value(size_t index, std::string_view value) {
    const PanelLine line = scan(lines_[index].text).front();
    lines_[index].text.replace(line.value_at, line.value_end - line.value_at, value);
}

bool PanelDocument::place_gauge(int line, int x, int y, int width, int height, std::string& error) {
    const std::vector<PanelLine> lines = scan(text());
    if (!gauge_line(lines, line, error)) {
        return false;
    }
    // The size is kept when both values are keep_size. 0 by 0 is accepted and means the gauge's
    // default size; a height without a width is refused.
    const bool keep = width == keep_size && height == keep_size;
    if (!keep && (width < 0 || height < 0 || (height > 0 && width == 0))) {
        error = "a gauge's size is a width, or a width and a height, above 0";
        return false;
    }
    set_value(line - 1, gauge_value(lines[line - 1].value, x, y, width, height));
    return true;
}

// Removes the line and closes the gap in its section's numbering: without gauge01, gauge02 and
// gauge03 become gauge01 and gauge02.
bool PanelDocument::remove_gauge(int line, std::string& error) {
    const std::vector<PanelLine> lines = scan(text());
    if (!gauge_line(lines, line, error)) {
        return false;
    }
    // The later gauges of the section are numbered on from the removed one's.
    int next = gauge_number(lines[line - 1].key);
    // `line` counts from 1, so as an index it is already the line after the removed one.
    // Renumbering runs before the erase, while the scan and the held lines still share indices. A
    // removed key without a number gives -1 and skips the loop.
    for (size_t i = static_cast<size_t>(line); next >= 0 && i < lines.size(); ++i) {
        if (lines[i].kind == PanelLine::Kind::section) {
            break;
        }
        if (lines[i].kind != PanelLine::Kind::key || !is_gauge_key(lines[i].key) ||
            gauge_number(lines[i].key) < 0) {
            continue;
        }
        std::string& raw = lines_[i].text;
        const size_t at = key_at(raw);
        // The first five letters are reused as spelled, so "Gauge03" becomes "Gauge02".
        raw.replace(at, lines[i].key.size(), gauge_key(lines[i].key.substr(0, 5), next++));
    }
    // A last line without a line end leaves the file ending without one.
    const bool ends_bare = lines_[line - 1].end.empty();
    lines_.erase(lines_.begin() + (line - 1));
    // After the erase, an index equal to the line count means the removed line was the last one.
    if (ends_bare && !lines_.empty() && static_cast<size_t>(line - 1) == lines_.size()) {
        lines_.back().end.clear();
    }
    return true;
}

bool PanelDocument::remove_gauges(std::vector<int> lines, std::string& error) {
    // From the last line up: each removal moves only the lines below it.
    std::ranges::sort(lines, std::greater());
    // A number given twice would otherwise remove the line that moved up into its place. The sort
    // has put equal numbers side by side.
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    // This copy makes the call all or nothing: one bad line number undoes the removals already
    // made.
    const std::vector<Line> before = lines_;
    for (const int line : lines) {
        if (!remove_gauge(line, error)) {
            lines_ = before;
            return false;
        }
    }
    return true;
}

// Works out where a new gauge line goes and its key, without changing anything. The number is one
// above the highest in the section, so gauge00 and gauge02 lead to gauge03, not to the gap.
bool PanelDocument::next_gauge(size_t window, size_t& at, std::string& key,
                               std::string& error) const {
    size_t header = 0, end = 0;
    if (!find_window(window, header, end, error)) {
        return false;
    }
    const std::vector<PanelLine> lines = scan(text());
    // The new line follows the last gauge line, else the section's last line
    // with a key (or any text), else its header.
    size_t after = header, last_gauge = 0;
    int number = 0;
    std::string prefix = "gauge";
    for (size_t i = header + 1; i < end; ++i) {
        // Blank and comment lines do not count, so empty lines before the next section stay below
        // the new line.
        if (lines[i].kind == PanelLine::Kind::key || lines[i].kind == PanelLine::Kind::other) {
            after = i;
        }
        if (lines[i].kind == PanelLine::Kind::key && is_gauge_key(lines[i].key)) {
            prefix = lines[i].key.substr(0, 5);
            number = std::max(number, gauge_number(lines[i].key) + 1);
            last_gauge = i;
        }
    }
    // 0 can stand for "no gauge line" because a gauge line lies below its header and so has an
    // index of at least 1.
    at = (last_gauge > 0 ? last_gauge : after) + 1;
    key = gauge_key(prefix, number);
    return true;
}

bool PanelDocument::add_gauge(size_t window, std::string_view module, std::string_view gauge, int x,
                              int y, int& line, std::string& error) {
    // These characters would end a field, start a note or comment, or break the line. A '!' is
    // refused in the module since the first one divides the two names; a backslash may name a
    // subfolder.
    if (module.empty() || gauge.empty() || module.find_first_of("!,;/\r\n") != module.npos ||
        gauge.find_first_of(",;\r\n") != gauge.npos || gauge.find("//") != gauge.npos) {
        error = "a gauge line can't name module '" + std::string(module) + "' and gauge '" +
                std::string(gauge) + "'";
        return false;
    }
    size_t at = 0;
    std::string key;
    if (!next_gauge(window, at, key, error)) {
        return false;
    }
    insert(at, key + "=" + std::string(module) + "!" + std::string(gauge) + ", " +
                   std::to_string(x) + ", " + std::to_string(y));
    line = static_cast<int>(at) + 1;
    return true;
}

bool PanelDocument::move_gauge(int line, size_t window, int x, int y, int& moved_to,
                               std::string& error) {
    const std::vector<PanelLine> lines = scan(text());
    size_t header = 0, end = 0;
    if (!gauge_line(lines, line, error) || !find_window(window, header, end, error)) {
        return false;
    }
    if (line > static_cast<int>(header) && line <= static_cast<int>(end)) {
        moved_to = line;
        return place_gauge(line, x, y, keep_size, keep_size, error);
    }
    // The line as written (its spacing and comment), at its new place.
    std::string raw = lines_[line - 1].text;
    const PanelLine old = scan(raw).front();
    // The value is replaced before the key, because a new key of another length would shift the
    // value's offsets.
    raw.replace(old.value_at, old.value_end - old.value_at,
                gauge_value(old.value, x, y, keep_size, keep_size));
    // Removal comes before the search for the new place: a line taken out above the target window
    // moves that window up. Both the line and the window were checked above, and removing a gauge
    // line leaves the count of windows unchanged.
    remove_gauge(line, error);
    size_t at = 0;
    std::string key;
    next_gauge(window, at, key, error);
    raw.replace(key_at(raw), old.key.size(), key);
    insert(at, std::move(raw));
    moved_to = static_cast<int>(at) + 1;
    return true;
}

bool PanelDocument::set_size_mm(size_t window, int width, int height, std::string& error) {
    if (width <= 0 || (height < 0 && height != keep_size)) {
        error = "a window's size_mm is a width, or a width and a height, above 0";
        return false;
    }
    size_t header = 0, end = 0;
    if (!find_window(window, header, end, error)) {
        return false;
    }
    // A height kept is kept as written, with the blanks around the width.
    const auto value = [&](std::string_view old) {
        const size_t comma = old.find(',');
        if (height == keep_size && comma != std::string_view::npos) {
            // Only the digits before the comma are swapped: "40 , 30" with a width of 100 becomes
            // "100 , 30".
            return std::to_string(width) +
                   std::string(old.substr(trim_end(old.substr(0, comma)).size()));
        }
        return std::to_string(width) + (height > 0 ? "," + std::to_string(height) : std::string());
    };
    const std::vector<PanelLine> lines = scan(text());
    // Runs from the section's last line up and stops short of the header, so the last of several
    // size_mm lines is the one changed.
    for (size_t i = end; i-- > header + 1;) {
        if (lines[i].kind == PanelLine::Kind::key && equal_nocase(lines[i].key, "size_mm")) {
            set_value(i, value(lines[i].value));
            return true;
        }
    }
    insert(header + 1, "size_mm=" + value(""));
    return true;
}

bool PanelDocument::set_title(size_t window, std::string_view title, std::string& error) {
    while (!title.empty() && title.front() == ' ') {
        title.remove_prefix(1);
    }
    while (!title.empty() && title.back() == ' ') {
        title.remove_suffix(1);
    }
    // `title` stays UTF-8 for the checks and messages; `bytes` is what goes into the file, and is
    // replaced by the cp1252 form when the file has that encoding.
    std::string bytes(title);
    if (title.empty() || title.find("//") != title.npos ||
        std::ranges::any_of(title, [](unsigned char c) { return c < 0x20 || c == 0x7F; }) ||
        !is_utf8(title)) {
        error = "a window's title is one line of text, without \"//\" (a comment in the file)";
        return false;
    }
    // Characters: every byte but UTF-8's continuation bytes starts one.
    if (static_cast<size_t>(std::ranges::count_if(
            title, [](unsigned char c) { return (c & 0xC0) != 0x80; })) > max_title_chars) {
        error = "a window's title is at most " + std::to_string(max_title_chars) + " characters";
        return false;
    }
    if (encoding_ == Encoding::cp1252 && !to_cp1252(title, bytes)) {
        error = "the title \"" + std::string(title) +
                "\" has characters the panel file's encoding (cp1252) can't hold";
        return false;
    }
    size_t header = 0, end = 0;
    if (!find_window(window, header, end, error)) {
        return false;
    }
    // Titles are keyed by the window's section name, such as "Window00", so the name is read from
    // the header itself.
    const std::string section = scan(lines_[header].text).front().section;
    const std::vector<PanelLine> lines = scan(text());
    size_t titles_end = 0; // past the last line of [Window Titles] with a key, 0: none
    size_t found = 0;      // index + 1 of the window's last title line
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!is_titles_section(lines[i].section)) {
            continue;
        }
        // The header counts too, so a [Window Titles] section without keys still gets the new line
        // right below it instead of a second section.
        if (lines[i].kind == PanelLine::Kind::section || lines[i].kind == PanelLine::Kind::key ||
            lines[i].kind == PanelLine::Kind::other) {
            titles_end = i + 1;
        }
        if (lines[i].kind == PanelLine::Kind::key && equal_nocase(lines[i].key, section)) {
            found = i + 1;
        }
    }
    if (found > 0) {
        set_value(found - 1, bytes);
    } else if (titles_end > 0) {
        insert(titles_end, section + "=" + bytes);
    } else {
        // An empty line sets the new section apart, unless the file already ends with one.
        if (!lines_.empty() && !lines_.back().text.empty()) {
            insert(lines_.size(), "");
        }
        insert(lines_.size(), "[Window Titles]");
        insert(lines_.size(), section + "=" + bytes);
    }
    return true;
}

bool PanelDocument::set_visible(size_t window, bool visible, std::string& error) {
    size_t header = 0, end = 0;
    if (!find_window(window, header, end, error)) {
        return false;
    }
    const std::vector<PanelLine> lines = scan(text());
    size_t found = 0;
    for (size_t i = header + 1; i < end; ++i) {
        if (lines[i].kind == PanelLine::Kind::key && equal_nocase(lines[i].key, "visible")) {
            // Stored as index + 1, so that 0 means no such line; a later line replaces an earlier
            // one.
            found = i + 1;
        }
    }
    if (found > 0) {
        // The reader takes any value but 0 as shown.
        if ((lines[found - 1].value != "0") != visible) {
            // A value that already means the wanted state is left as written: visible=2 stays when
            // the window is to be shown.
            set_value(found - 1, visible ? "1" : "0");
        }
    } else if (!visible) {
        // Showing a window that has no visible line needs no edit, since windows are visible by
        // default.
        insert(header + 1, "visible=0");
    }
    return true;
}

} // namespace host

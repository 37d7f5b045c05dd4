// Editing a panel file in place: each edit changes only its own lines, and the
// text read back gives the layout the edit asked for.
#include "host/core/panel.h"
#include "host/core/panel_document.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using host::PanelDocument;

// One row of the table below: a fresh document is made from `before`, edited once through `edit`,
// and its text must then equal `after` byte for byte. Spacing, letter case, line ends and a
// missing final line end are therefore part of what a row checks.
struct EditCase {
    const char* name;
    std::string before;
    // Returns the edit's own success and passes its error text out. A row may chain several edits
    // with &&, so a failed one stops those after it, and it checks a returned line number here
    // because the table has no field for one.
    std::function<bool(PanelDocument&, std::string&)> edit;
    std::string after;
};

const std::string cp1252_panel = "; Tableau de bord\r\n"
                                 "[Window Titles]\r\n"
                                 "Window00=Pupitre sup\xE9rieur\r\n"
                                 "\r\n"
                                 "[Window00]\r\n"
                                 "Gauge00=a!one, 1, 2\r\n";

const EditCase edit_cases[] = {
    {.name = "a move keeps the name, the note, the key's case and CRLF",
     .before = "[WINDOW00]\r\n"
               "  GAUGE00 = a!one ,1,2 ; the lever // old\r\n"
               "Gauge01=b!two, 5, 6\r\n",
     .edit = [](PanelDocument& d, std::string& e) { return d.place_gauge(2, 30, 40, 0, 0, e); },
     .after = "[WINDOW00]\r\n"
              "  GAUGE00 = a!one, 30, 40 ; the lever // old\r\n"
              "Gauge01=b!two, 5, 6\r\n"},
    {.name = "a move keeps the line's own size as written",
     .before = "[Window00]\ngauge00=a!one,1,2,80, 60 ; n\n",
     .edit =
         [](PanelDocument& d, std::string& e) {
             // keep_size leaves ",80, 60" as it stands, uneven spacing included, while the
             // position is rewritten as ", 5, 6". A 0 is not the same: it asks for the default
             // size, and so clears a size the line has.
             return d.place_gauge(2, 5, 6, PanelDocument::keep_size, PanelDocument::keep_size, e);
         },
     .after = "[Window00]\ngauge00=a!one, 5, 6,80, 60 ; n\n"},
    {.name = "a resize writes the width and height",
     .before = "[Window00]\ngauge00=a!one, 1, 2\n",
     .edit = [](PanelDocument& d, std::string& e) { return d.place_gauge(2, 1, 2, 80, 60, e); },
     .after = "[Window00]\ngauge00=a!one, 1, 2, 80, 60\n"},
    {.name = "a resize keeps the gauge's parameters after the size as written",
     .before = "[Window00]\ngauge00=a!one, 1, 2, 154,, CP,x ; n\n",
     .edit = [](PanelDocument& d, std::string& e) { return d.place_gauge(2, 3, 4, 80, 60, e); },
     .after = "[Window00]\ngauge00=a!one, 3, 4, 80, 60, CP,x ; n\n"},
    {.name = "a move to the default size keeps them too, after empty size fields",
     .before = "[Window00]\ngauge00=a!one, 1, 2, 154, 90,2\n",
     .edit = [](PanelDocument& d, std::string& e) { return d.place_gauge(2, 3, 4, 0, 0, e); },
     .after = "[Window00]\ngauge00=a!one, 3, 4, , ,2\n"},
    {.name = "a move in a file with a byte-order mark keeps it, and a title on its first line",
     .before = "\xEF\xBB\xBF[Window00] ; main\r\ngauge00=a!one, 1, 2\r\n",
     .edit = [](PanelDocument& d, std::string& e) { return d.place_gauge(2, 3, 4, 0, 0, e); },
     .after = "\xEF\xBB\xBF[Window00] ; main\r\ngauge00=a!one, 3, 4\r\n"},
    {.name = "a title set on the first line of a file with a byte-order mark",
     .before = "\xEF\xBB\xBF[Window Titles]\nWindow00=Old\n[Window00]\n",
     .edit = [](PanelDocument& d, std::string& e) { return d.set_title(0, "New", e); },
     .after = "\xEF\xBB\xBF[Window Titles]\nWindow00=New\n[Window00]\n"},
    {.name = "a removal numbers the window's later gauges on, not the next window's",
     .before = "[Window00]\n"
               "gauge00=a!one, 1, 2\n"
               "// a comment\n"
               "GAUGE01=a!two, 3, 4\n"
               "position=7\n"
               "gauge02=a!three, 5, 6\n"
               "[Window01]\n"
               "gauge00=b!four, 0, 0\n",
     .edit = [](PanelDocument& d, std::string& e) { return d.remove_gauge(2, e); },
     .after = "[Window00]\n"
              "// a comment\n"
              "GAUGE00=a!two, 3, 4\n"
              "position=7\n"
              "gauge01=a!three, 5, 6\n"
              "[Window01]\n"
              "gauge00=b!four, 0, 0\n"},
    {.name = "removing the last line of a file without a final line end",
     .before = "[Window00]\ngauge00=a!one, 1, 2\ngauge01=a!two, 3, 4",
     .edit = [](PanelDocument& d, std::string& e) { return d.remove_gauge(3, e); },
     .after = "[Window00]\ngauge00=a!one, 1, 2"},
    {.name = "an added gauge takes the window's next number after its last gauge",
     .before = "[Window00]\n"
               "GAUGE00=a!one, 1, 2\n"
               "gauge03=a!two, 3, 4\n"
               "position=7\n"
               "\n"
               "[Window01]\n"
               "gauge00=b!four, 0, 0\n",
     .edit =
         [](PanelDocument& d, std::string& e) {
             int line = 0;
             return d.add_gauge(0, "c", "five", 7, 8, line, e) && line == 4;
         },
     .after = "[Window00]\n"
              "GAUGE00=a!one, 1, 2\n"
              "gauge03=a!two, 3, 4\n"
              "gauge04=c!five, 7, 8\n"
              "position=7\n"
              "\n"
              "[Window01]\n"
              "gauge00=b!four, 0, 0\n"},
    {.name = "a gauge added to a window at the end of a file without a final line end",
     .before = "[Window00]\r\nfile=panel.bmp",
     .edit =
         [](PanelDocument& d, std::string& e) {
             int line = 0;
             // The window has no gauge yet, so numbering starts at 00. The old last line gains the
             // CRLF the file uses elsewhere, and the new last line goes without one, so the file
             // still ends as it did.
             return d.add_gauge(0, "c", "five", 7, 8, line, e) && line == 3;
         },
     .after = "[Window00]\r\nfile=panel.bmp\r\ngauge00=c!five, 7, 8"},
    {.name = "a gauge moved to another window keeps its fields, note and comment as written",
     .before = "[Window00]\r\n"
               " gauge00 = a!one,, 2, 40,, CP ; n // c\r\n"
               "gauge01=a!two, 3, 4\r\n"
               "[Window01]\r\n"
               "size_mm=100\r\n"
               "GAUGE00=b!four, 0, 0\r\n"
               "[Extra]\r\n",
     .edit =
         [](PanelDocument& d, std::string& e) {
             int line = 0;
             return d.move_gauge(2, 1, 7, 8, line, e) && line == 6;
         },
     .after = "[Window00]\r\n"
              "gauge00=a!two, 3, 4\r\n"
              "[Window01]\r\n"
              "size_mm=100\r\n"
              "GAUGE00=b!four, 0, 0\r\n"
              " GAUGE01 = a!one, 7, 8, 40,, CP ; n // c\r\n"
              "[Extra]\r\n"},
    {.name = "a line without a place moved to an earlier window, or within its own",
     .before = "[Window00]\n[Window01]\ngauge00=a!one\ngauge01=a!two, 1, 2\n",
     .edit =
         [](PanelDocument& d, std::string& e) {
             int first = 0, second = 0;
             return d.move_gauge(3, 0, 5, 6, first, e) && first == 2 &&
                    d.move_gauge(4, 1, 9, 9, second, e) && second == 4;
         },
     .after = "[Window00]\ngauge00=a!one, 5, 6\n[Window01]\ngauge00=a!two, 9, 9\n"},
    {.name =
         "a window's size_mm replaced (a kept height with its spacing), or added after its header",
     .before =
         "[Window00]\nSize_MM = 320 ,200 // mm\n[Window01]\nfile=a.bmp\n[Window02]\nsize_mm=5,5\n",
     .edit =
         [](PanelDocument& d, std::string& e) {
             // Three meanings of the height: keep_size leaves " ,200 // mm" untouched, 40 is
             // written out, and 0 leaves the height off, giving "size_mm=99". Windows are named by
             // number, so the line added to window 1 does not upset the call for window 2.
             return d.set_size_mm(0, 400, PanelDocument::keep_size, e) &&
                    d.set_size_mm(1, 154, 40, e) && d.set_size_mm(2, 99, 0, e);
         },
     .after = "[Window00]\nSize_MM = 400 ,200 // mm\n[Window01]\nsize_mm=154,40\nfile=a.bmp\n"
              "[Window02]\nsize_mm=99\n"},
    {.name = "a title in a cp1252 file is written in cp1252, the others' bytes kept",
     .before = cp1252_panel + "[Window01]\r\n",
     .edit = [](PanelDocument& d,
                std::string& e) { return d.set_title(1, " Radios \xE2\x82\xAC ", e); },
     .after = "; Tableau de bord\r\n"
              "[Window Titles]\r\n"
              "Window00=Pupitre sup\xE9rieur\r\n"
              "Window01=Radios \x80\r\n"
              "\r\n"
              "[Window00]\r\n"
              "Gauge00=a!one, 1, 2\r\n"
              "[Window01]\r\n"},
    {.name = "a title of a UTF-8 file stays UTF-8, replacing the window's own line",
     .before = "[window titles]\nWINDOW00=Panneau sup\xC3\xA9rieur\n[Window00]\n",
     .edit = [](PanelDocument& d, std::string& e) { return d.set_title(0, "\xE6\x97\xA5", e); },
     .after = "[window titles]\nWINDOW00=\xE6\x97\xA5\n[Window00]\n"},
    {.name = "a new title joins [Window Titles] after a byte-order mark, no second section",
     .before = "\xEF\xBB\xBF[Window Titles]\r\nWindow00=Main\r\n[Window00]\r\n[Window01]\r\n",
     .edit = [](PanelDocument& d, std::string& e) { return d.set_title(1, "Radios", e); },
     .after = "\xEF\xBB\xBF[Window Titles]\r\nWindow00=Main\r\nWindow01=Radios\r\n[Window00]\r\n"
              "[Window01]\r\n"},
    {.name = "a file without [Window Titles] gets one at its end",
     .before = "[Window00]\ngauge00=a!one, 1, 2\n",
     .edit = [](PanelDocument& d, std::string& e) { return d.set_title(0, "Main", e); },
     .after = "[Window00]\ngauge00=a!one, 1, 2\n\n[Window Titles]\nWindow00=Main\n"},
    {.name = "hiding a window changes its visible= or adds one after its header",
     .before = "[Window00]\nVisible=1\n[Window01]\ngauge00=a!one, 1, 2\n",
     .edit =
         [](PanelDocument& d, std::string& e) {
             // Window 1 is set twice on purpose: the first call adds a visible= line, and the
             // second must find that line and change it. Adding another would leave two, and the
             // expected text has one.
             return d.set_visible(0, false, e) && d.set_visible(1, false, e) &&
                    d.set_visible(1, true, e);
         },
     .after = "[Window00]\nVisible=0\n[Window01]\nvisible=1\ngauge00=a!one, 1, 2\n"},
    {.name = "gauges removed together are named by their lines before any goes",
     .before = "[Window00]\ngauge00=a!one, 1, 2\ngauge01=a!two, 3, 4\ngauge02=a!three, 5, 6\n"
               "gauge03=a!four, 7, 8\n",
     .edit =
         [](PanelDocument& d, std::string& e) {
             return d.remove_gauges({5, 2, 5, 4}, e);
         },
     .after = "[Window00]\ngauge00=a!two, 3, 4\n"},
};

TEST(PanelDocumentTest, EditsChangeOnlyTheirLines) {
    for (const EditCase& c : edit_cases) {
        PanelDocument document(c.before);
        // Checked before the edit, so a difference that comes from reading and writing alone is
        // not blamed on the edit.
        EXPECT_EQ(document.text(), c.before) << c.name << ": read and written unchanged";
        std::string error;
        // EXPECT and not ASSERT, here and below, so that one failing row does not hide the rows
        // after it.
        EXPECT_TRUE(c.edit(document, error)) << c.name << ": " << error;
        EXPECT_EQ(document.text(), c.after) << c.name;
    }
}

// What is refused leaves the text as it was, and says why.
TEST(PanelDocumentTest, RefusedEditsLeaveTheTextAlone) {
    const struct {
        const char* name;
        std::function<bool(PanelDocument&, std::string&)> edit;
        // A fragment the error must contain, enough to show that the edit was refused for the
        // intended reason and not for some other one.
        const char* says;
    } cases[] = {
        {"a title cp1252 can't hold",
         [](PanelDocument& d, std::string& e) { return d.set_title(0, "\xE6\x97\xA5", e); },
         "cp1252"},
        {"a title that would start a comment",
         [](PanelDocument& d, std::string& e) { return d.set_title(0, "a // b", e); }, "//"},
        {"a title of more than 100 characters",
         [](PanelDocument& d, std::string& e) {
             // One character over the limit, in letters cp1252 can hold, so that the length is the
             // only ground for refusal.
             return d.set_title(0, std::string(PanelDocument::max_title_chars + 1, 'x'), e);
         },
         "at most 100 characters"},
        {"a title of two lines",
         [](PanelDocument& d, std::string& e) { return d.set_title(0, "a\nb", e); }, "one line"},
        {"a line that places no gauge",
         [](PanelDocument& d, std::string& e) { return d.remove_gauge(1, e); }, "places no gauge"},
        {"a gauge line outside a window",
         [](PanelDocument& d, std::string& e) { return d.place_gauge(9, 0, 0, 0, 0, e); },
         "places no gauge"},
        {"a height without a width",
         [](PanelDocument& d, std::string& e) { return d.place_gauge(6, 0, 0, 0, 5, e); }, "width"},
        {"gauges removed together, one line no gauge's",
         [](PanelDocument& d, std::string& e) {
             return d.remove_gauges({6, 1}, e);
         },
         "line 1 places no gauge"},
        {"a window the panel lacks",
         [](PanelDocument& d, std::string& e) { return d.set_visible(3, false, e); },
         "no window 3"},
        {"a move to a window the panel lacks",
         [](PanelDocument& d, std::string& e) {
             int line = 0;
             return d.move_gauge(6, 2, 0, 0, line, e);
         },
         "no window 2"},
        {"a size_mm without a width",
         [](PanelDocument& d, std::string& e) { return d.set_size_mm(0, 0, 10, e); }, "width"},
        {"a gauge name that would end the field",
         [](PanelDocument& d, std::string& e) {
             int line = 0;
             // Written as it is, this name would make the line "a!x, 1, 0, 0", which reads as a
             // gauge x at position 1, 0.
             return d.add_gauge(0, "a", "x, 1", 0, 0, line, e);
         },
         "can't name"},
    };
    // The cp1252 letter in this text is what makes the Japanese title above impossible to write.
    // The only window is number 0, so the cases naming windows 2 and 3 ask for ones it lacks.
    const std::string text = cp1252_panel + "[Other]\r\ngauge00=a!one, 1, 2\r\n";
    for (const auto& c : cases) {
        PanelDocument document(text);
        std::string error;
        EXPECT_FALSE(c.edit(document, error)) << c.name;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
        // Compares the whole text, so a refusal that comes after part of the work was done is
        // caught.
        EXPECT_EQ(document.text(), text) << c.name;
    }
}

// The reader agrees with the edits: the moved gauge is where it was put (in
// the window it was moved to), the renumbered window keeps every gauge, the
// title and size read back.
TEST(PanelDocumentTest, TheReaderSeesWhatWasEdited) {
    // Lines at the start: one, two and three on 2, 3 and 4, and [Window01] on 5. The edits below
    // name lines as the earlier ones left them, so their order matters and each is an ASSERT.
    PanelDocument document("[Window00]\r\ngauge00=a!one, 1, 2\r\ngauge01=a!two, 3, 4\r\n"
                           "gauge02=a!three, 5, 6\r\n[Window01]\r\n");
    std::string error;
    int line = 0;
    ASSERT_TRUE(document.remove_gauge(2, error)) << error;
    ASSERT_TRUE(document.place_gauge(3, 50, 60, 70, 0, error)) << error;
    // The new gauge goes below three, so `line` becomes 4.
    ASSERT_TRUE(document.add_gauge(0, "b", "four", 9, 9, line, error)) << error;
    // There is no [Window Titles] yet, so the section is added at the end and the lines above keep
    // their numbers.
    ASSERT_TRUE(document.set_title(0, "Main", error)) << error;
    ASSERT_TRUE(document.set_size_mm(1, 300, 200, error)) << error;
    int moved = 0;
    ASSERT_TRUE(document.move_gauge(2, 1, 7, 8, moved, error)) << error;
    host::Panel panel;
    ASSERT_TRUE(host::read_panel_text("panel.cfg", document.text(), panel, error)) << error;
    // Three gauges, less one removed, plus one added. They are listed in file order, so the gauge
    // moved to window 1 comes last.
    ASSERT_EQ(panel.entries.size(), 3u);
    EXPECT_EQ(panel.entries[0].gauge, "three");
    EXPECT_EQ(panel.entries[0].x, 50);
    EXPECT_EQ(panel.entries[0].width, 70);
    EXPECT_EQ(panel.entries[1].gauge, "four");
    EXPECT_EQ(panel.entries[1].line, line - 1);
    EXPECT_EQ(panel.entries[2].gauge, "two");
    EXPECT_EQ(panel.entries[2].window, 1u);
    // No edit follows the move, so the line it returned still holds.
    EXPECT_EQ(panel.entries[2].line, moved);
    EXPECT_EQ(panel.entries[2].x, 7);
    EXPECT_EQ(panel.windows[0].title, "Main");
    EXPECT_EQ(panel.windows[1].size_x, 300);
    EXPECT_EQ(panel.windows[1].size_y, 200);
}

} // namespace

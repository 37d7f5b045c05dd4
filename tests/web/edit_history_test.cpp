// The editor's undo history: bounded, the oldest edits dropped past its cap.
#include "host/web/panel_editor.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// 250 edits through the editor's cap: the newest 200 come back, newest
// first, and the 50 oldest can no longer be undone.
TEST(EditHistory, KeepsTheNewestEditsUpToItsCap) {
    constexpr size_t cap = web::PanelEditor::undo_kept;
    constexpr size_t edits = cap + 50;
    web::EditHistory history(cap);
    for (size_t i = 0; i < edits; ++i) {
        history.push("text " + std::to_string(i));
        EXPECT_LE(history.size(), cap);
    }
    EXPECT_EQ(history.size(), cap);
    for (size_t i = edits; i > edits - cap; --i) {
        ASSERT_FALSE(history.empty());
        EXPECT_EQ(history.newest(), "text " + std::to_string(i - 1));
        EXPECT_EQ(history.take(), "text " + std::to_string(i - 1));
    }
    EXPECT_TRUE(history.empty());
}

// The steps of one group in a row are one: undoing it gives the text before
// its first step. Another group, a push without one, or a take ends it.
TEST(EditHistory, AGroupInARowIsOneStep) {
    web::EditHistory history(web::PanelEditor::undo_kept);
    history.push("before the hold", "hold 1");
    history.push("one step in", "hold 1");
    history.push("two steps in", "hold 1");
    EXPECT_EQ(history.size(), 1u);
    EXPECT_EQ(history.newest(), "before the hold");
    history.push("before the drag");
    history.push("a plain edit");
    history.push("before the next hold", "hold 1");
    EXPECT_EQ(history.size(), 4u) << "a group broken by another edit is a step anew";
    EXPECT_EQ(history.take(), "before the next hold");
    history.push("after an undo", "hold 1");
    EXPECT_EQ(history.size(), 4u) << "an undo ends the group";
    history.push("another hold", "hold 2");
    EXPECT_EQ(history.size(), 5u);
}

} // namespace

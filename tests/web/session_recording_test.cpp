// The live panel's session recording: the scenario text a page downloads,
// written to its file as commands come, held clicks folded with their
// release, and the note where recording stops at its limit.
#include "host/web/session_recording.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

// The whole text a reader gets at frame `frame`.
std::string text_of(const web::SessionRecording& recording, int64_t frame) {
    const web::SessionContents contents = recording.contents(frame);
    std::string text;
    if (contents.file) {
        EXPECT_TRUE(contents.file->read(0, contents.length, text));
    }
    return text + contents.tail;
}

struct FoldCase {
    const char* what;
    std::vector<std::pair<std::string, int64_t>> lines; // line, frame it ran in
    int64_t read_at;
    std::string text;
};

TEST(SessionRecording, WritesLinesWithTheFramesBetweenAndFoldsHeldClicks) {
    const FoldCase cases[] = {
        {.what = "frames between and after",
         .lines = {{"set 16 0x350", 0}, {"fail 1 on", 18}},
         .read_at = 20,
         .text = "panel p.cfg\nset 16 0x350\nframe 18\nfail 1 on\nframe 2\n"},
        {.what = "a hold over frames",
         .lines = {{"click G 1 2 hold", 3}, {"release", 8}},
         .read_at = 8,
         .text = "panel p.cfg\nframe 3\nclick G 1 2 hold 5\n"},
        {.what = "a release in the same frame",
         .lines = {{"click G 1 2 right hold", 0}, {"release", 0}},
         .read_at = 4,
         .text = "panel p.cfg\nclick G 1 2 right\nframe 4\n"},
        {.what = "a hold still down when read",
         .lines = {{"click G 1 2 hold", 0}},
         .read_at = 6,
         .text = "panel p.cfg\nclick G 1 2 hold\nframe 6\n"},
        {.what = "another line before the release",
         .lines = {{"click G 1 2 hold", 0}, {"set 61 90", 2}, {"release", 2}},
         .read_at = 2,
         .text = "panel p.cfg\nclick G 1 2 hold\nframe 2\nset 61 90\nrelease\n"},
        {.what = "a pulled hold over frames",
         .lines = {{"click G 1 2 pulled hold", 3}, {"release", 15}},
         .read_at = 15,
         .text = "panel p.cfg\nframe 3\nclick G 1 2 pulled hold 12\n"},
        {.what = "a pulled hold let go before its frame",
         .lines = {{"click G 1 2 right pulled hold", 0}, {"release", 0}},
         .read_at = 0,
         .text = "panel p.cfg\nclick G 1 2 right\n"},
        {.what = "a hold after a hold",
         .lines = {{"click G 1 2 hold", 0}, {"click G 3 4 hold", 0}, {"release", 1}},
         .read_at = 1,
         .text = "panel p.cfg\nclick G 1 2 hold\nclick G 3 4 hold 1\n"},
    };
    for (const FoldCase& c : cases) {
        web::SessionRecording recording;
        recording.restart({"panel p.cfg"});
        for (const auto& [line, frame] : c.lines) {
            recording.add(line, frame);
        }
        EXPECT_EQ(text_of(recording, c.read_at), c.text) << c.what;
    }
}

// A restart begins a new file: the header again, frames from 0; a reader of
// the old one keeps what it had.
TEST(SessionRecording, StartsAgainWithANewFile) {
    web::SessionRecording recording;
    recording.restart({"panel p.cfg"});
    recording.add("set 61 90", 40);
    const web::SessionContents before = recording.contents(40);
    recording.restart({"# a flight", "panel p.cfg"});
    recording.add("select 19", 2);
    EXPECT_EQ(text_of(recording, 2), "# a flight\npanel p.cfg\nframe 2\nselect 19\n");
    std::string old;
    ASSERT_TRUE(before.file->read(0, before.length, old));
    EXPECT_EQ(old, "panel p.cfg\nframe 40\nset 61 90\n");
}

// Past its limit recording stops: the lines written stay whole, a note ends
// the text, and nothing comes after it.
TEST(SessionRecording, StopsAtItsLimitWithANote) {
    web::SessionRecording recording(40);
    recording.restart({"panel p.cfg"}); // 12 bytes
    recording.add("set 61 90", 0);      // 10
    recording.add("set 61 91", 0);      // 10
    recording.add("set 61 92", 0);      // 10: past 40
    recording.add("set 61 93", 5);
    EXPECT_EQ(text_of(recording, 9), "panel p.cfg\nset 61 90\nset 61 91\n"
                                     "# The recording stops here: it reached its limit of 40 "
                                     "bytes.\n");
}

} // namespace

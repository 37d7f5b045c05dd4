#include "host/web/file_watch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How long a wait for a report the test expects gives up: a guard against a
// hang, no measure of speed (the sanitizer tiers run these on a busy
// machine). The settling times that must not pass first are far longer.
constexpr std::chrono::milliseconds patience = 60s;

// Collects what a FileWatch reports.
class Reports {
  public:
    web::FileWatch::Changed sink() {
        return [this](const std::string& path) {
            std::lock_guard lock(mutex_);
            paths_.push_back(fs::path(path).filename().string());
            cv_.notify_all();
        };
    }
    // The names reported once there are `n` of them, or when `timeout` passed.
    std::vector<std::string> wait(size_t n, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, timeout, [&] { return paths_.size() >= n; });
        return paths_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> paths_;
};

class FileWatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string dir = (fs::temp_directory_path() / "file-watch-XXXXXX").string();
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        dir_ = dir;
    }
    void TearDown() override { fs::remove_all(dir_); }
    static void write(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    fs::path dir_;
};

// A file being written is reported once it has been unchanged for the
// settling time, and not while it changes; closing it reports it at once.
TEST_F(FileWatchTest, AFileWrittenInPiecesIsReportedOnceSettled) {
    Reports reports;
    web::FileWatch watch(reports.sink(), 5s);
    std::string error;
    ASSERT_TRUE(watch.add_directory(dir_.string(), ".so", error)) << error;
    watch.start();
    const int fd = open((dir_ / "a.so").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // 600 ms of writing, never still for the settling time (a busy machine
    // that held this thread for seconds would have let the file settle).
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(::write(fd, "part", 4), 4);
        std::this_thread::sleep_for(150ms);
    }
    EXPECT_TRUE(reports.wait(1, 0ms).empty());
    EXPECT_EQ(reports.wait(1, patience), std::vector<std::string>{"a.so"});
    close(fd);
    EXPECT_EQ(reports.wait(2, patience), (std::vector<std::string>{"a.so", "a.so"}));
}

// Closed after writing, moved in, or removed: each reported, the first two
// at once (the settling time is far longer than the wait), removal once
// settled. Names of other kinds are not reported.
TEST_F(FileWatchTest, CompleteEventsReportAtOnceAndOtherNamesAreIgnored) {
    Reports reports;
    web::FileWatch watch(reports.sink(), 10min);
    std::string error;
    ASSERT_TRUE(watch.add_directory(dir_.string(), ".so", error)) << error;
    watch.start();
    write(dir_ / "notes.txt", "not a module");
    write(dir_ / "copied.so", "bytes");
    write(dir_ / "built.tmp", "bytes");
    fs::rename(dir_ / "built.tmp", dir_ / "built.so");
    EXPECT_EQ(reports.wait(2, patience), (std::vector<std::string>{"copied.so", "built.so"}));
}

TEST_F(FileWatchTest, ARemovedFileIsReportedOnceSettled) {
    write(dir_ / "gone.so", "bytes");
    Reports reports;
    web::FileWatch watch(reports.sink(), 200ms);
    std::string error;
    ASSERT_TRUE(watch.add_directory(dir_.string(), ".so", error)) << error;
    watch.start();
    fs::remove(dir_ / "gone.so");
    EXPECT_EQ(reports.wait(1, patience), std::vector<std::string>{"gone.so"});
}

// One file, also when an editor saves it by writing a new file and renaming
// it over the old one; its neighbours are not reported.
TEST_F(FileWatchTest, OneFileIsFollowedThroughAReplacingRename) {
    write(dir_ / "panel.cfg", "[Window00]\n");
    Reports reports;
    web::FileWatch watch(reports.sink(), 10min);
    std::string error;
    ASSERT_TRUE(watch.add_file((dir_ / "panel.cfg").string(), error)) << error;
    watch.start();
    write(dir_ / "other.cfg", "x");
    write(dir_ / "panel.cfg~", "[Window00]\ngauge00=a!b, 1, 2\n");
    fs::rename(dir_ / "panel.cfg~", dir_ / "panel.cfg");
    EXPECT_EQ(reports.wait(1, patience), std::vector<std::string>{"panel.cfg"});
    write(dir_ / "panel.cfg", "[Window00]\n");
    EXPECT_EQ(reports.wait(2, patience), (std::vector<std::string>{"panel.cfg", "panel.cfg"}));
}

TEST_F(FileWatchTest, AMissingDirectoryIsAnError) {
    Reports reports;
    web::FileWatch watch(reports.sink());
    std::string error;
    EXPECT_FALSE(watch.add_directory((dir_ / "none").string(), ".so", error));
    EXPECT_NE(error.find("cannot watch " + (dir_ / "none").string()), std::string::npos) << error;
}

} // namespace

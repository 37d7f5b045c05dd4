// Watches files for changes (Linux inotify) and reports each changed file
// once it is complete, so that a reader never meets it half written: when it
// is closed after writing or moved into place, at once; else once it has
// stayed unchanged (size, modification time, inode; or still missing) for
// the settling time since its last change. A file that is deleted counts as
// changed too. Serves the module directories and the served panel.cfg alike.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace web {

class FileWatch {
  public:
    // Called on the watch's own thread with the path of a changed file, as
    // the directory that was added, "/" and its name.
    using Changed = std::function<void(const std::string& path)>;
    static constexpr std::chrono::milliseconds default_settle{500};

    // Nothing is reported before start().
    explicit FileWatch(Changed changed, std::chrono::milliseconds settle = default_settle);
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // Every file in `dir` (not below it) whose name ends with `suffix` ("":
    // any). False with a message in `error` when the directory can't be
    // watched.
    bool add_directory(const std::string& dir, const std::string& suffix, std::string& error);
    // The one file `path`, also when an editor replaces it by a rename (its
    // directory is watched for its name).
    bool add_file(const std::string& path, std::string& error);

    // Starts the thread that reports changes; the destructor ends it.
    void start();

  private:
    // Which names of a watched directory are reported.
    struct Filter {
        std::string suffix; // names ending so
        std::string name;   // or this exact name, when not empty
    };
    struct Directory {
        std::string dir;
        std::vector<Filter> filters;
    };
    // A file that changed and is not complete yet.
    struct Settling {
        std::chrono::steady_clock::time_point due;
        std::string signature; // what stat said when it was last seen changing
    };

    bool add(const std::string& dir, Filter filter, std::string& error);
    void run();
    void event(int wd, uint32_t mask, const std::string& name);
    void report_settled();

    Changed changed_;
    std::chrono::milliseconds settle_;
    int inotify_ = -1;
    int wake_ = -1; // an eventfd: tells the thread to stop
    std::mutex mutex_;
    std::map<int, Directory> directories_; // by watch descriptor
    std::map<std::string, Settling> settling_;
    std::thread thread_;
};

} // namespace web

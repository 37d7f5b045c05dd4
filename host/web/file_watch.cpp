/*
 * Turns inotify events on directories into calls of one callback per changed file, made on a
 * thread of its own. Each event is matched by directory and name against the filters; a completing
 * event calls back at once, while a changing one puts the file in the settling map with a due time
 * and a stat signature. The loop sleeps until an event, the earliest due time or the stop, then
 * reports the files whose signature held. The mutex guards the directories and the settling map,
 * and is released before the callback runs.
 */
#include "file_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace web {

namespace {

using Clock = std::chrono::steady_clock;

// What a file looks like now: changes when it is written, replaced or removed.
std::string signature(const std::string& path) {
    // Two failed stats compare equal, so a deleted file settles like one that stopped changing and
    // is reported once.
    struct stat s {};
    if (stat(path.c_str(), &s) != 0) {
        return "missing";
    }
    return std::to_string(s.st_dev) + ":" + std::to_string(s.st_ino) + ":" +
           std::to_string(s.st_size) + ":" + std::to_string(s.st_mtim.tv_sec) + "." +
           std::to_string(s.st_mtim.tv_nsec);
}

// Events that say a file is complete, and those that say it is changing.
constexpr uint32_t complete_events = IN_CLOSE_WRITE | IN_MOVED_TO;
constexpr uint32_t changing_events = IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_DELETE | IN_MOVED_FROM;

} // namespace

FileWatch::FileWatch(Changed changed, std::chrono::milliseconds settle)
    : changed_(std::move(changed)), settle_(settle),
      inotify_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), wake_(eventfd(0, EFD_CLOEXEC)) {}

// The thread polls both descriptors, so it is woken and joined before they are closed.
FileWatch::~FileWatch() {
    if (thread_.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one); // never refused
        thread_.join();
    }
    for (const int fd : {inotify_, wake_}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

bool FileWatch::add_directory(const std::string& dir, const std::string& suffix,
                              std::string& error) {
    return add(dir, {.suffix = suffix, .name = {}}, error);
}

bool FileWatch::add_file(const std::string& path, std::string& error) {
    const std::filesystem::path file(path);
    // A bare name such as "panel.cfg" watches "." and is reported as "./panel.cfg".
    const std::string dir = file.has_parent_path() ? file.parent_path().string() : ".";
    return add(dir, {.suffix = {}, .name = file.filename().string()}, error);
}

bool FileWatch::add(const std::string& dir, Filter filter, std::string& error) {
    if (inotify_ < 0 || wake_ < 0) {
        error = "cannot watch files: " + std::string(std::strerror(errno));
        return false;
    }
    const int wd =
        inotify_add_watch(inotify_, dir.c_str(), complete_events | changing_events | IN_ONLYDIR);
    if (wd < 0) {
        error = "cannot watch " + dir + ": " + std::strerror(errno);
        return false;
    }
    std::lock_guard lock(mutex_);
    // The first spelling of the directory is kept and begins the reported paths; later calls only
    // add filters.
    Directory& d = directories_[wd]; // a directory added twice has one descriptor
    if (d.dir.empty()) {
        d.dir = dir;
    }
    d.filters.push_back(std::move(filter));
    return true;
}

void FileWatch::start() {
    thread_ = std::thread([this] { run(); });
}

// Waits for events, or for the next settling file to be due, or the stop.
void FileWatch::run() {
    for (;;) {
        int timeout_ms = -1;
        {
            std::lock_guard lock(mutex_);
            for (const auto& [path, s] : settling_) {
                // Rounded up, so that 0.4 ms left waits 1 ms instead of spinning on a zero timeout
                // until the file is due.
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(s.due - Clock::now()).count();
                // Keeps the smallest wait: 300, 120 and 400 ms left give 120, an overdue file
                // gives 0, and no settling file leaves -1, which waits without limit.
                timeout_ms = static_cast<int>(
                    std::clamp<int64_t>(left, 0, timeout_ms < 0 ? INT32_MAX : int64_t{timeout_ms}));
            }
        }
        pollfd fds[] = {{.fd = inotify_, .events = POLLIN, .revents = 0},
                        {.fd = wake_, .events = POLLIN, .revents = 0}};
        if (poll(fds, 2, timeout_ms) < 0 && errno != EINTR) {
            return;
        }
        // The stop comes before pending events, and files still settling are dropped unreported.
        if (fds[1].revents != 0) {
            return;
        }
        if (fds[0].revents & POLLIN) {
            alignas(inotify_event) char buffer[16 * 1024];
            ssize_t n = 0;
            // The descriptor is non-blocking, so the loop drains the queue and ends when read
            // returns -1.
            while ((n = read(inotify_, buffer, sizeof buffer)) > 0) {
                for (char* at = buffer; at < buffer + n;) {
                    const auto* e = reinterpret_cast<const inotify_event*>(at);
                    event(e->wd, e->mask, e->len > 0 ? std::string(e->name) : std::string());
                    // The length counts the null padding after the name, so it leads exactly to
                    // the next event.
                    at += sizeof(inotify_event) + e->len;
                }
            }
        }
        report_settled();
    }
}

// One event of a watched directory: a name it reports either is complete
// (reported now) or starts, or goes on, settling.
void FileWatch::event(int wd, uint32_t mask, const std::string& name) {
    std::string path;
    {
        std::lock_guard lock(mutex_);
        const auto d = directories_.find(wd);
        // Events about the directory itself carry no name, and a queue overflow has descriptor -1;
        // both end here.
        if (d == directories_.end() || name.empty() || (mask & IN_ISDIR) != 0 ||
            std::ranges::none_of(d->second.filters, [&](const Filter& f) {
                return f.name.empty() ? name.ends_with(f.suffix) : name == f.name;
            })) {
            return;
        }
        path = d->second.dir + "/" + name;
        if ((mask & complete_events) == 0) {
            // Each further change replaces the entry: with 500 ms to settle, writes at 0 and 300
            // ms make it due at 800.
            settling_[path] = {.due = Clock::now() + settle_, .signature = signature(path)};
            return;
        }
        // Otherwise the earlier writes would report the file a second time once they settled.
        settling_.erase(path);
    }
    changed_(path);
}

// Reports the settling files that are due and have not changed since they
// were last seen; those that have changed wait again.
void FileWatch::report_settled() {
    std::vector<std::string> done;
    {
        std::lock_guard lock(mutex_);
        const Clock::time_point now = Clock::now();
        for (auto it = settling_.begin(); it != settling_.end();) {
            Settling& s = it->second;
            if (s.due > now) {
                ++it;
                continue;
            }
            std::string seen = signature(it->first);
            // Catches changes that raise no event, such as writes through a memory mapping; the
            // file then waits a whole settling time again.
            if (seen != s.signature) {
                s = {.due = now + settle_, .signature = std::move(seen)};
                ++it;
                continue;
            }
            done.push_back(it->first);
            it = settling_.erase(it);
        }
    }
    for (const std::string& path : done) {
        changed_(path);
    }
}

} // namespace web

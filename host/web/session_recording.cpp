#include "session_recording.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace web {

namespace {

// Whether a line is a click held open (`click G X Y [right] hold`).
bool is_open_hold(const std::string& line) {
    return line.starts_with("click ") && line.ends_with(" hold");
}

// `text` without `suffix` where it ends with it.
std::string without_suffix(const std::string& text, const std::string& suffix) {
    return text.ends_with(suffix) ? text.substr(0, text.size() - suffix.size()) : text;
}

} // namespace

SessionFile::~SessionFile() {
    close(fd_);
}

std::shared_ptr<SessionFile> SessionFile::make(std::string& error) {
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    std::string name =
        ((ec ? std::filesystem::path("/tmp") : dir) / "gaugehost-session-XXXXXX").string();
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        error = "cannot make a file for it in " + name.substr(0, name.rfind('/')) + ": " +
                std::strerror(errno);
        return nullptr;
    }
    // The open descriptor keeps the data reachable without a name, and the system frees the space
    // once it is closed, even after a crash.
    unlink(name.c_str());
    return std::shared_ptr<SessionFile>(new SessionFile(fd));
}

bool SessionFile::write(uint64_t offset, const std::string& bytes, std::string& error) {
    // pwrite may take fewer bytes than asked, so the loop goes on from `done`; a call interrupted
    // by a signal is repeated.
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = pwrite(fd_, bytes.data() + done, bytes.size() - done,
                                 static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            error = std::string("cannot write its file: ") + std::strerror(errno);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool SessionFile::read(uint64_t offset, size_t size, std::string& out) const {
    const size_t start = out.size();
    out.resize(start + size);
    for (size_t done = 0; done < size;) {
        const ssize_t n =
            pread(fd_, out.data() + start + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // Cuts off the zero bytes resize added, so `out` keeps only what was really read.
            out.resize(start + done);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

void SessionRecording::restart(const std::vector<std::string>& header, int64_t first_frame) {
    std::lock_guard lock(mutex_);
    length_ = 0;
    frame_ = first_frame;
    held_.clear();
    stopped_.clear();
    std::string error;
    // A reader still holding the previous file keeps it open; only this object's reference is
    // replaced.
    file_ = SessionFile::make(error);
    if (!file_) {
        stopped_ = "# The recording stopped: " + error + "\n";
        return;
    }
    for (const std::string& line : header) {
        write(line);
    }
}

void SessionRecording::add(const std::string& line, int64_t frame) {
    std::lock_guard lock(mutex_);
    // With the last line at frame 10, a line at frame 14 is preceded by "frame 4"; one at the same
    // frame gets no frame line.
    if (frame > frame_) {
        put("frame " + std::to_string(frame - frame_));
        frame_ = frame;
    }
    put(line);
}

// Folds a held click with its release: `click ... hold`, `frame K`,
// `release` is written as `click ... hold K`; the lines wait in held_ until
// the release comes or another line shows there is none to fold.
void SessionRecording::put(const std::string& line) {
    if (!held_.empty()) {
        const std::string click = held_.front().substr(0, held_.front().size() - 5);
        if (line == "release") {
            // Released before a frame ran: a plain click, whose first frame
            // held is no question.
            write(held_.size() == 1 ? without_suffix(click, " pulled")
                                    : click + " hold " + held_[1].substr(6));
            held_.clear();
            return;
        }
        if (held_.size() == 1 && line.starts_with("frame ")) {
            held_.push_back(line);
            return;
        }
        for (const std::string& waiting : held_) {
            write(waiting);
        }
        held_.clear();
    }
    if (is_open_hold(line)) {
        held_.push_back(line);
        return;
    }
    write(line);
}

// Appends a line to the file; past the size limit (or when the file can't
// be written) recording stops, and a note says so at the end.
void SessionRecording::write(const std::string& line) {
    if (!stopped_.empty()) {
        return;
    }
    std::string error;
    if (length_ + line.size() + 1 > max_bytes_) {
        stopped_ = "# The recording stops here: it reached its limit of " +
                   std::to_string(max_bytes_) + " bytes.\n";
    } else if (file_->write(length_, line + "\n", error)) {
        // Advances only after a complete write, so the bytes of a failed one stay outside the
        // length readers are given.
        length_ += line.size() + 1;
    } else {
        stopped_ = "# The recording stops here: " + error + "\n";
    }
}

SessionContents SessionRecording::contents(int64_t frame) const {
    std::lock_guard lock(mutex_);
    SessionContents out{.file = file_, .length = length_, .tail = stopped_};
    if (!stopped_.empty()) {
        return out;
    }
    // The held lines are copied but stay in held_, so a release that comes later can still be
    // folded.
    for (const std::string& line : held_) {
        out.tail += line + "\n";
    }
    if (frame > frame_) {
        out.tail += "frame " + std::to_string(frame - frame_) + "\n";
    }
    return out;
}

} // namespace web

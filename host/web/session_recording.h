// The live panel's session as a scenario, written to a file as it is
// recorded, so that `gaugehost run` replays it with the same trace and a long
// session costs neither memory nor time of the panel thread. Readers take
// only where the file ends, and read it while recording goes on. Safe to use
// from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace web {

// A temporary file no other process sees: made in the temporary folder and
// unlinked at once, closed when the last reader lets go of it.
class SessionFile {
  public:
    SessionFile(const SessionFile&) = delete;
    SessionFile& operator=(const SessionFile&) = delete;
    ~SessionFile();

    // A new empty file; null with a message when none can be made.
    static std::shared_ptr<SessionFile> make(std::string& error);

    // Writes `bytes` at `offset`; false with a message.
    bool write(uint64_t offset, const std::string& bytes, std::string& error);
    // Appends up to `size` bytes from `offset` to `out`; false when the file
    // holds fewer.
    bool read(uint64_t offset, size_t size, std::string& out) const;

  private:
    explicit SessionFile(int fd) : fd_(fd) {}
    int fd_;
};

// What a reader gets: the file's first `length` bytes, then `tail` (lines
// held back, the frames run since the last line, or why recording stopped).
struct SessionContents {
    std::shared_ptr<const SessionFile> file; // null when none could be made
    uint64_t length = 0;
    std::string tail;
    uint64_t size() const { return length + tail.size(); }
};

class SessionRecording {
  public:
    // Recording stops (with a note at the end) when the file would grow past it.
    static constexpr uint64_t default_max_bytes = uint64_t{32} << 20;

    explicit SessionRecording(uint64_t max_bytes = default_max_bytes) : max_bytes_(max_bytes) {}

    // Starts again with a new file holding the header lines; frames count
    // from `first_frame` (the host's frame number then: its lines at that
    // frame follow the header at once).
    void restart(const std::vector<std::string>& header, int64_t first_frame = 0);
    // A command's scenario line, run in frame `frame`: written after a
    // `frame N` line for the frames run since the last one. A held click
    // (`click ... [pulled] hold`) and its release are written as one line,
    // `click ... [pulled] hold N` for the N frames between (a plain click
    // when none ran).
    void add(const std::string& line, int64_t frame);
    // The recording so far, with the frames run up to `frame`.
    SessionContents contents(int64_t frame) const;

  private:
    void put(const std::string& line);
    void write(const std::string& line);

    const uint64_t max_bytes_;
    mutable std::mutex mutex_; // guards everything below
    std::shared_ptr<SessionFile> file_;
    uint64_t length_ = 0;
    int64_t frame_ = 0;             // frame of the last line
    std::vector<std::string> held_; // an open hold and the frames after it
    std::string stopped_;           // why recording stopped: the last line
};

} // namespace web

// The live panel's recent trace: the last records as JSON lines, numbered
// from 1 in the order they came, for pages that ask what came after the
// record they saw last. Safe to use from any thread.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace web {

// Trace records after a sequence number.
struct TraceSlice {
    uint64_t last = 0;    // sequence number of the newest record held
    uint64_t dropped = 0; // records after `since` that no longer fit the buffer
    std::vector<std::string> records;
};

class TraceBuffer {
  public:
    explicit TraceBuffer(size_t capacity) : capacity_(capacity) {}

    // Keeps a record, dropping the oldest beyond the capacity.
    void add(std::string json_line);
    // The records after the `since`th that are still held.
    TraceSlice since(uint64_t since) const;
    // The sequence number of the newest record (0 before the first).
    uint64_t last() const;

  private:
    const size_t capacity_;
    mutable std::mutex mutex_; // guards the records and the count below
    std::deque<std::string> records_;
    uint64_t last_ = 0;
};

} // namespace web

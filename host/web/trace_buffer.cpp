/*
 * Keeps the newest records in a deque under a mutex; last_ counts every record ever added, so
 * sequence numbers follow from it and the deque's size.
 */
#include "trace_buffer.h"

#include <algorithm>

namespace web {

void TraceBuffer::add(std::string json_line) {
    std::lock_guard lock(mutex_);
    records_.push_back(std::move(json_line));
    ++last_;
    if (records_.size() > capacity_) {
        records_.pop_front();
    }
}

TraceSlice TraceBuffer::since(uint64_t since) const {
    std::lock_guard lock(mutex_);
    TraceSlice slice{.last = last_, .dropped = 0, .records = {}};
    // With last_ 10 and 4 records held, this is 7; a `since` of 4 then gives records 7 to 10 and 2
    // dropped.
    const uint64_t first_held = last_ - records_.size() + 1;
    const uint64_t from = std::max(since + 1, first_held);
    slice.dropped = from - (since + 1);
    for (uint64_t n = from; n <= last_; ++n) {
        slice.records.push_back(records_[n - first_held]);
    }
    return slice;
}

uint64_t TraceBuffer::last() const {
    std::lock_guard lock(mutex_);
    return last_;
}

} // namespace web

// The live panel's connections: the HTTP library parses and routes each
// request, but the connections are handled here, in front of it. The library
// keeps a connection open after any answer the request itself does not end,
// bounds each read but not a whole request, and takes every connection it
// accepts; here a connection ends after a refused request, a request (its
// head and body) has a deadline, its head a size, and the open connections a
// cap well below the descriptor limit.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <vector>

namespace web {

// The bounds of one connection and of them all.
struct ConnectionLimits {
    // Connections open at once. A new one past the cap closes the one that
    // has waited longest on its client; when every one is being answered,
    // the new one is closed instead.
    size_t most_connections = 0;
    // From a connection's start or its last answer, its next request must
    // have arrived whole (head and body) within this.
    std::chrono::milliseconds request_deadline{4000};
    // The request line and headers together.
    size_t most_head_bytes = 16 * 1024;
    // A single wait for a write.
    std::chrono::seconds write_timeout{5};
};

// The most connections the server keeps open: the soft descriptor limit is
// raised to the hard one first, and descriptors are kept back from
// connections for the panel's own files (saves, module loads, its watch).
size_t connection_cap();

// What was wrong with the head of the request answered on this thread, when
// it was refused while its head was read.
enum class HeadFault {
    none,
    too_large, // the request line and headers past ConnectionLimits::most_head_bytes
    malformed, // a header line without a name and colon, or folded onto the last
};
HeadFault request_head_fault();

// One open connection, as the cap and a stop see it.
struct OpenConnection {
    int fd = -1;
    // Blocked on the client (waiting for a request or the rest of one);
    // one being answered is never closed to make room.
    std::atomic<bool> waiting = true;
    // When its current request's time began (steady clock, nanoseconds).
    std::atomic<int64_t> request_began = 0;
    bool evicted = false;            // closed to make room for a newer one
    bool close_after_answer = false; // its answer refused the request
    HeadFault head_fault = HeadFault::none;
};

// The HTTP server gaugehost serve listens with: the library's parsing,
// guards and routes, over the connection handling above. Any answer of
// status 400 or more says `Connection: close` and ends its connection at
// once, so that nothing sent after a refused request (a body never read,
// a request hidden in it) is ever read as a request.
class LiveServer : public httplib::Server {
  public:
    explicit LiveServer(ConnectionLimits limits);

    // Listens again with a longer queue (the library's is 5), after a bind.
    void set_listen_backlog(int backlog);
    // Ends every open connection at once: a stop need not wait out reads.
    void drop_connections();

  private:
    bool process_and_close_socket(socket_t sock) override;
    // Takes `connection` in under the cap; false when there is no room.
    bool admit(OpenConnection& connection);
    void forget(const OpenConnection& connection);

    ConnectionLimits limits_;
    std::mutex mutex_;                  // guards open_
    std::vector<OpenConnection*> open_; // each owned by its worker's frame
};

} // namespace web

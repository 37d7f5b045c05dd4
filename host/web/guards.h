// The live panel's guards: what every request must pass before it is routed
// (the server's own page only, the token, the body policy), the watch that
// ends connections too slow to send a request, and the scan of the server's
// sockets that the watch and a stop use.
#pragma once

#include <httplib.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace web {

// The one address the server listens on.
constexpr const char* loopback = "127.0.0.1";

// Checks every request before it is routed: only the page of the server at
// 127.0.0.1:`port` may use it, every request but for the page itself (the
// routes of Access::page) carries `token` (none wanted when empty), and its
// body keeps to the one body policy (each route's body rule, routes.cpp).
// `on_request`, when given, is told of each request first.
void guard_requests(httplib::Server& server, int port, const std::string& token,
                    const std::function<void(const httplib::Request&)>& on_request = nullptr);

// A new random token: 24 bytes from the kernel's generator, as hex.
std::string make_token();

// Calls `visit` with each of the server's sockets: the listening one (peer
// port 0) and every accepted connection (its peer's port). The HTTP library
// keeps its sockets to itself; they are found among the process's open files
// by their local address.
void for_each_socket(int port, const std::function<void(int fd, int peer_port)>& visit);

// Ends every connection to the server's port at once. A worker waits out its
// read or keep-alive timeout on an idle one; shutting the sockets down wakes
// every such wait, so that a stop takes a frame or two, not seconds.
void drop_connections(int port);

// Ends connections that hold a worker without sending a whole request. The
// library's read timeout is per read, so a client sending a header line now
// and then would keep its worker for ever. A connection has request_deadline
// from when it is first seen, or from its last answer, to send its next
// request; while a request is being answered (an event stream for as long as
// its page is open) it is left alone. Connections are known by their peer's
// port (all are from 127.0.0.1).
class RequestWatch {
  public:
    static constexpr auto request_deadline = std::chrono::seconds(4);

    // A request's head has arrived whole (called before it is routed).
    void begin(int peer_port);
    // Its answer is written (the library's logger).
    void end(int peer_port);
    // Shuts down the connections past their deadline; forgets closed ones.
    void sweep(int port);

  private:
    using Clock = std::chrono::steady_clock;
    struct Connection {
        bool answering = false;
        Clock::time_point since = Clock::now();
    };
    std::mutex mutex_;                      // guards connections_
    std::map<int, Connection> connections_; // by peer port
};

} // namespace web

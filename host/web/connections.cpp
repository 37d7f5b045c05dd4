#include "connections.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace web {

namespace {

using Clock = std::chrono::steady_clock;

// Descriptors never given to connections: the panel's files, the registry's
// saves, module copies and loads, the file watch, the event streams' pipes.
constexpr rlim_t kept_back = 256;
// The cap at its highest, and the fewest connections it leaves.
constexpr size_t most_connections = 224;
constexpr size_t fewest_connections = 16;
// Workers beyond the cap: a connection past it is admitted (and another
// closed for it) or refused at once, so that it never queues for a worker.
constexpr size_t spare_workers = 16;

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// Sends bytes of an answer, as they are (the threads tier's suppressions name
// it: the HTTP library hands it bytes of its own statics).
[[gnu::noinline]] ssize_t send_answer_bytes(int fd, const char* bytes, size_t size) {
    return send(fd, bytes, size, MSG_NOSIGNAL);
}

// The connection the request answered on this thread came by; none for a
// request handed to the library otherwise (the request fuzz target).
thread_local OpenConnection* current = nullptr;

// One connection as the library reads and writes it: reads are buffered and
// bounded by the request's deadline, a request's head by its size.
class ConnectionStream final : public httplib::Stream {
  public:
    ConnectionStream(OpenConnection& connection, const ConnectionLimits& limits)
        : connection_(connection), limits_(limits) {}

    // A new request: its time starts now and its head is to come.
    void begin_request() {
        deadline_ = Clock::now() + limits_.request_deadline;
        connection_.request_began = now_ns();
        in_head_ = true;
        head_bytes_ = 0;
        line_bytes_ = 0;
        lines_ = 0;
        colon_in_line_ = false;
    }

    // Whether a byte of a request arrives within `wait` (and the deadline).
    bool wait_for_request(std::chrono::milliseconds wait) {
        return begin_ != end_ || wait_until(POLLIN, std::min(deadline_, Clock::now() + wait));
    }

    bool is_readable() const override { return begin_ != end_ || wait_until(POLLIN, deadline_); }
    bool is_writable() const override {
        return wait_until(POLLOUT, Clock::now() + limits_.write_timeout);
    }

    ssize_t read(char* ptr, size_t size) override {
        if (begin_ == end_) {
            if (!wait_until(POLLIN, deadline_)) {
                return -1;
            }
            const ssize_t n = recv(connection_.fd, buffer_, sizeof buffer_, 0);
            if (n <= 0) {
                return n;
            }
            begin_ = 0;
            end_ = static_cast<size_t>(n);
        }
        size_t n = std::min(size, end_ - begin_);
        if (in_head_) {
            connection_.head_fault = check_head(n);
            if (connection_.head_fault != HeadFault::none) {
                return -1;
            }
        }
        std::memcpy(ptr, buffer_ + begin_, n);
        begin_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) {
            return -1;
        }
        return send_answer_bytes(connection_.fd, ptr, size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        address(getpeername, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        address(getsockname, ip, port);
    }
    socket_t socket() const override { return connection_.fd; }

  private:
    // Waits until the socket is ready for `events` or `until` has passed;
    // while it waits for a read, the connection waits on its client.
    bool wait_until(short events, Clock::time_point until) const {
        const bool reading = events == POLLIN;
        for (;;) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0) {
                return false;
            }
            pollfd fd{.fd = connection_.fd, .events = events, .revents = 0};
            connection_.waiting = reading;
            const int ready = poll(&fd, 1, static_cast<int>(std::min<int64_t>(left, 60'000)));
            connection_.waiting = false;
            if (ready > 0) {
                return true;
            }
            if (ready < 0 && errno != EINTR) {
                return false;
            }
        }
    }

    // Checks the next `n` head bytes of the buffer, up to the blank line that
    // ends the head (n is cut there): the head's size, and that each header
    // line is a name and a colon ended by CRLF (the library would skip one
    // that is not, and take a folded line as a header of its own).
    HeadFault check_head(size_t& n) {
        for (size_t i = 0; i < n; ++i) {
            if (++head_bytes_ > limits_.most_head_bytes) {
                return HeadFault::too_large;
            }
            const char c = buffer_[begin_ + i];
            if (c != '\n') {
                const bool header = lines_ > 0;
                if (header && line_bytes_ == 0 && (c == ' ' || c == '\t')) {
                    return HeadFault::malformed;
                }
                colon_in_line_ = colon_in_line_ || c == ':';
                line_ends_in_cr_ = c == '\r';
                ++line_bytes_;
                continue;
            }
            // "\r\n" after the request line ends the head.
            const bool crlf = line_bytes_ > 0 && line_ends_in_cr_;
            if (lines_ > 0 && crlf && line_bytes_ == 1) {
                in_head_ = false;
                n = i + 1;
                return HeadFault::none;
            }
            if (lines_ > 0 && !(crlf && colon_in_line_)) {
                return HeadFault::malformed;
            }
            ++lines_;
            line_bytes_ = 0;
            colon_in_line_ = false;
        }
        return HeadFault::none;
    }

    // The peer's or the socket's own address, as text and port.
    using NameOf = int (*)(int, sockaddr*, socklen_t*);
    void address(NameOf name_of, std::string& ip, int& port) const {
        sockaddr_storage addr{};
        socklen_t size = sizeof addr;
        char text[INET6_ADDRSTRLEN] = "";
        port = 0;
        if (name_of(connection_.fd, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
            return;
        }
        if (addr.ss_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
            inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
            port = ntohs(in->sin_port);
        } else if (addr.ss_family == AF_INET6) {
            const auto* in = reinterpret_cast<const sockaddr_in6*>(&addr);
            inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
            port = ntohs(in->sin6_port);
        }
        ip = text;
    }

    OpenConnection& connection_;
    const ConnectionLimits& limits_;
    Clock::time_point deadline_ = Clock::now();
    char buffer_[4096];
    size_t begin_ = 0, end_ = 0; // the unread part of buffer_
    bool in_head_ = true;
    size_t head_bytes_ = 0, line_bytes_ = 0, lines_ = 0;
    // Of the head's line read so far (its last byte may be of an earlier read).
    bool colon_in_line_ = false, line_ends_in_cr_ = false;
};

// Closes a connection without reading on: the answer goes out first (a FIN
// after it), and what the client sent that was never read is dropped unread,
// so that the close is not a reset that could lose the answer.
void close_connection(int fd) {
    shutdown(fd, SHUT_WR);
    char sink[4096];
    for (size_t dropped = 0; dropped < 64 * 1024;) {
        const ssize_t n = recv(fd, sink, sizeof sink, MSG_DONTWAIT);
        if (n <= 0) {
            break;
        }
        dropped += static_cast<size_t>(n);
    }
    close(fd);
}

} // namespace

size_t connection_cap() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return fewest_connections;
    }
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    const rlim_t room = limit.rlim_cur > kept_back ? (limit.rlim_cur - kept_back) / 2 : 0;
    return std::clamp<size_t>(static_cast<size_t>(room), fewest_connections, most_connections);
}

HeadFault request_head_fault() {
    return current != nullptr ? current->head_fault : HeadFault::none;
}

LiveServer::LiveServer(ConnectionLimits limits) : limits_(limits) {
    new_task_queue = [workers = limits.most_connections + spare_workers] {
        return new httplib::ThreadPool(workers);
    };
    // A refusal ends its connection: the client is told, and the loop in
    // process_and_close_socket reads nothing more.
    set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.status >= 400) {
            res.headers.erase("Keep-Alive");
            if (!res.has_header("Connection")) {
                res.set_header("Connection", "close");
            }
            if (current != nullptr) {
                current->close_after_answer = true;
            }
        }
    });
}

void LiveServer::set_listen_backlog(int backlog) {
    ::listen(svr_sock_, backlog);
}

void LiveServer::drop_connections() {
    std::lock_guard lock(mutex_);
    for (OpenConnection* c : open_) {
        shutdown(c->fd, SHUT_RDWR);
    }
}

bool LiveServer::admit(OpenConnection& connection) {
    std::lock_guard lock(mutex_);
    const size_t open = static_cast<size_t>(
        std::ranges::count_if(open_, [](const OpenConnection* c) { return !c->evicted; }));
    if (open >= limits_.most_connections) {
        OpenConnection* oldest = nullptr;
        for (OpenConnection* c : open_) {
            if (!c->evicted && c->waiting &&
                (oldest == nullptr || c->request_began < oldest->request_began)) {
                oldest = c;
            }
        }
        if (oldest == nullptr) {
            return false;
        }
        oldest->evicted = true;
        shutdown(oldest->fd, SHUT_RDWR);
    }
    open_.push_back(&connection);
    return true;
}

void LiveServer::forget(const OpenConnection& connection) {
    std::lock_guard lock(mutex_);
    std::erase(open_, &connection);
}

bool LiveServer::process_and_close_socket(socket_t sock) {
    OpenConnection connection;
    connection.fd = sock;
    connection.request_began = now_ns();
    if (!admit(connection)) {
        close(sock);
        return false;
    }
    ConnectionStream stream(connection, limits_);
    current = &connection;
    bool ok = true;
    const auto keep_alive = std::chrono::seconds(keep_alive_timeout_sec_);
    for (size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
        stream.begin_request();
        if (!stream.wait_for_request(keep_alive)) {
            break;
        }
        bool closed = false;
        ok = process_request(stream, left == 1, closed, nullptr);
        if (!ok || closed || connection.close_after_answer) {
            break;
        }
    }
    current = nullptr;
    forget(connection);
    close_connection(sock);
    return ok;
}

} // namespace web

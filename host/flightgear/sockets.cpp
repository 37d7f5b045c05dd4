/*
 * Wraps the non-blocking IPv4 calls through which the link reads stream lines and sends property
 * commands. Stream data passes from bind_udp() to receive_newest(); a TCP connection starts in
 * connect_tcp(), is asked after with connect_progress(), and carries send_all() and drain() once
 * that gives made. The functions keep no state between them but the Socket, whose descriptor is -1
 * while closed.
 */
#include "sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace flightgear {

namespace {

sockaddr_in socket_address(in_addr address, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr = address;
    return a;
}

} // namespace

// The old descriptor is closed before the new one is taken, and the source is left at -1 so that
// its destructor does not close the same descriptor again.
Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void Socket::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool parse_address(std::string_view text, in_addr& address) {
    // inet_pton() needs a terminating null, which a string_view need not have.
    const std::string s(text);
    return inet_pton(AF_INET, s.c_str(), &address) == 1;
}

Socket bind_udp(in_addr peer, uint16_t port, std::string& error) {
    Socket s(socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    in_addr local{};
    local.s_addr = peer.s_addr == htonl(INADDR_LOOPBACK) ? peer.s_addr : htonl(INADDR_ANY);
    const sockaddr_in a = socket_address(local, port);
    if (!s.open() || bind(s.fd(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        // The message is made before s.close(), whose own system call may change errno.
        error = "cannot listen for FlightGear's stream on UDP port " + std::to_string(port) + ": " +
                std::strerror(errno);
        s.close();
    }
    return s;
}

std::string receive_newest(const Socket& udp, in_addr peer) {
    std::string newest;
    // Larger than any UDP payload over IPv4, so no datagram is cut short.
    char buffer[65536];
    for (size_t read = 0; read < most_datagrams_a_call; ++read) {
        sockaddr_in from{};
        socklen_t from_size = sizeof from;
        const ssize_t n = recvfrom(udp.fd(), buffer, sizeof buffer, 0,
                                   reinterpret_cast<sockaddr*>(&from), &from_size);
        if (n < 0) {
            return newest;
        }
        if (from.sin_addr.s_addr == peer.s_addr) {
            newest.assign(buffer, static_cast<size_t>(n));
        }
    }
    return newest;
}

Socket connect_tcp(in_addr address, uint16_t port) {
    Socket s(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    const sockaddr_in a = socket_address(address, port);
    // EINPROGRESS is the usual answer of a non-blocking connect; connect_progress() tells the
    // outcome later.
    if (s.open() && connect(s.fd(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 &&
        errno != EINPROGRESS) {
        s.close();
    }
    return s;
}

Connecting connect_progress(const Socket& tcp) {
    pollfd p{.fd = tcp.fd(), .events = POLLOUT, .revents = 0};
    if (poll(&p, 1, 0) == 0) {
        return Connecting::pending;
    }
    // A failed connect ends the wait as well, so only SO_ERROR tells made from failed.
    int result = 0;
    socklen_t size = sizeof result;
    return getsockopt(tcp.fd(), SOL_SOCKET, SO_ERROR, &result, &size) == 0 && result == 0
               ? Connecting::made
               : Connecting::failed;
}

bool send_all(const Socket& tcp, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = send(tcp.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            // A full buffer gives EAGAIN: wait up to 100 ms for room, then send the rest. The
            // limit holds for each wait, and false may leave part of the bytes sent.
            pollfd p{.fd = tcp.fd(), .events = POLLOUT, .revents = 0};
            if (errno != EAGAIN || poll(&p, 1, 100) != 1) {
                return false;
            }
            continue;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool drain(const Socket& tcp) {
    char buffer[4096];
    // Counts a whole buffer for each read, however little it brought, so at most 16 reads are
    // made.
    for (size_t drained = 0; drained < most_drained_a_call; drained += sizeof buffer) {
        const ssize_t n = recv(tcp.fd(), buffer, sizeof buffer, 0);
        if (n == 0) {
            return false;
        }
        // Nothing waiting, or an interrupted read, leaves the connection in use; other errors
        // count as closed.
        if (n < 0) {
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        }
    }
    return true;
}

} // namespace flightgear

// The few POSIX sockets the link uses: the stream's UDP port and a TCP
// connection to FlightGear's property socket, both non-blocking, IPv4.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <netinet/in.h>

namespace flightgear {

// A socket, closed with its owner.
class Socket {
  public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() { close(); }
    Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void close();

  private:
    int fd_ = -1;
};

// A numeric IPv4 address ("127.0.0.1"); false when it is not one.
bool parse_address(std::string_view text, in_addr& address);

// A UDP socket bound to `port` on the loopback address when `peer` is it,
// else on every address (datagrams from others than the peer are dropped by
// receive()). Closed with an error message when it cannot be bound.
Socket bind_udp(in_addr peer, uint16_t port, std::string& error);

// The most datagrams one receive_newest() reads (FlightGear sends two or so
// a frame), and the most bytes one drain() reads: a peer sending faster than
// they read must not hold the panel thread; the rest waits for the next frame.
inline constexpr size_t most_datagrams_a_call = 64;
inline constexpr size_t most_drained_a_call = 64 * 1024;

// The newest datagram waiting from `peer`, the older ones read and dropped;
// empty when none is waiting. At most most_datagrams_a_call are read.
std::string receive_newest(const Socket& udp, in_addr peer);

// A TCP connection to address:port started, not waited for (a peer that
// does not answer must not hold the caller); closed when it fails at once.
Socket connect_tcp(in_addr address, uint16_t port);

// How a started connection stands, without waiting.
enum class Connecting { pending, made, failed };
Connecting connect_progress(const Socket& tcp);

// Sends all of `bytes` (waiting briefly when the socket's buffer is full);
// false when the connection is gone.
bool send_all(const Socket& tcp, std::string_view bytes);

// Reads and drops what the peer sent, up to most_drained_a_call bytes; false
// when it closed the connection.
bool drain(const Socket& tcp);

} // namespace flightgear

// The link against a stand-in FlightGear on the loopback: its stream sent
// from a UDP socket, its property socket a TCP listener reading the link's
// lines; the host's tokens and model as a Host holds them.
#include "host/flightgear/link.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace {

using namespace std::chrono_literals;
using flightgear::LinkState;

// A bound socket's port.
uint16_t port_of(int fd) {
    sockaddr_in a{};
    socklen_t size = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    return ntohs(a.sin_port);
}

sockaddr_in loopback(const char* address, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address, &a.sin_addr);
    return a;
}

// A free port: bound, read and let go.
uint16_t free_port(int type) {
    const int fd = socket(AF_INET, type, 0);
    const sockaddr_in a = loopback("127.0.0.1", 0);
    bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    const uint16_t port = port_of(fd);
    close(fd);
    return port;
}

// The stand-in: a property socket listening, a stream sent to the link.
class StandIn {
  public:
    StandIn() : listener_(socket(AF_INET, SOCK_STREAM, 0)) {
        const sockaddr_in a = loopback("127.0.0.1", 0);
        bind(listener_, reinterpret_cast<const sockaddr*>(&a), sizeof a);
        listen(listener_, 4);
        props_port = port_of(listener_);
        stream_port = free_port(SOCK_DGRAM);
    }
    ~StandIn() {
        if (client_ >= 0) {
            close(client_);
        }
        close(listener_);
    }
    // Sends a stream line from `from` (an address of the loopback net).
    void send_line(const std::string& line, const char* from = "127.0.0.1") const {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        const sockaddr_in source = loopback(from, 0);
        bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source);
        const sockaddr_in to = loopback("127.0.0.1", stream_port);
        sendto(fd, line.data(), line.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        close(fd);
    }
    // What the link wrote to the property socket so far (accepting it first).
    std::string received() {
        pollfd p{.fd = listener_, .events = POLLIN, .revents = 0};
        if (client_ < 0 && poll(&p, 1, 0) == 1) {
            client_ = accept(listener_, nullptr, nullptr);
        }
        char buffer[4096];
        pollfd c{.fd = client_, .events = POLLIN, .revents = 0};
        while (client_ >= 0 && poll(&c, 1, 50) == 1) {
            const ssize_t n = read(client_, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            text_.append(buffer, static_cast<size_t>(n));
        }
        return text_;
    }
    uint16_t props_port = 0, stream_port = 0;

  private:
    int listener_;
    int client_ = -1;
    std::string text_;
};

// A line of the c172p amphibian's stream: ADF 890, COM 118.30, NAV 112.00
// and 112.40, the gear down and its handle too.
const std::string parked = "890,118.3,112,112.4,1,0,0,0,0,1,0,1,15,0,0,0,1\n";

class LinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        flightgear::LinkOptions options;
        options.stream_port = fg.stream_port;
        options.props_port = fg.props_port;
        std::string error;
        link = flightgear::Link::open(
            options, [this](const std::string& m) { messages.push_back(m); }, error);
        ASSERT_TRUE(link) << error;
    }
    // A frame with a line just sent (the datagram given time to arrive).
    void frame_with(const std::string& line) {
        fg.send_line(line);
        std::this_thread::sleep_for(20ms);
        link->frame(tokens);
    }
    // A host event as the host sends it: through the link, to the model.
    void event(uint32_t id, uint32_t argument) {
        link->event(id, argument, tokens, [&] { model.apply(id, argument); });
    }
    StandIn fg;
    std::unique_ptr<flightgear::Link> link;
    std::vector<std::string> messages;
    host::TokenStore tokens = host::TokenStore::parked();
    host::AircraftModel model{tokens};
};

TEST_F(LinkTest, WaitsThenTakesTheStreamAndOpensThePropertySocket) {
    link->frame(tokens);
    EXPECT_EQ(link->status().state, LinkState::waiting);
    EXPECT_EQ(tokens.word(23), 0x1870u); // the host's own until a line comes
    frame_with(parked);
    EXPECT_EQ(link->status().state, LinkState::connected);
    EXPECT_TRUE(link->status().props_connected);
    EXPECT_EQ(tokens.word(23), 0x1830u);
    EXPECT_EQ(tokens.get(331), 16384.0);
    EXPECT_EQ(fg.received(), "data\r\n");
}

// The gear lever inverts the handle and the model's gear does not travel;
// a radio step is the model's, then written; an event with no counterpart
// is the model's alone.
TEST_F(LinkTest, ActsOnEventsInFlightGear) {
    frame_with(parked);
    event(host::event_gear_toggle, 0);
    model.step();
    EXPECT_EQ(tokens.get(331), 16384.0);
    event(host::event_com_whole_dec + 3, 0); // fraction up: 118.325
    EXPECT_EQ(tokens.word(23), 0x1832u);
    event(host::event_adf_set_high, 0x2505); // 1250.5 kHz
    tokens.set(322, 9000);
    event(host::event_brake_failure, 0);
    EXPECT_EQ(tokens.get(322), 0.0);
    EXPECT_EQ(fg.received(), "data\r\n"
                             "set /controls/gear/gear-down-command 0\r\n"
                             "set /instrumentation/comm[0]/frequencies/selected-mhz 118.325\r\n"
                             "set /instrumentation/adf[0]/frequencies/selected-khz 1250.5\r\n");
    // Until the stream shows them, the written values stand: the handle's
    // for a second lever click, the COM's for the gauges.
    event(host::event_gear_toggle, 0);
    frame_with(parked);
    EXPECT_EQ(tokens.word(23), 0x1832u);
    EXPECT_TRUE(fg.received().ends_with("set /controls/gear/gear-down-command 1\r\n"));
    EXPECT_TRUE(messages.empty());
}

// Lines from another address than FlightGear's are dropped; a stream that
// stops is lost (the host's model answers again), and when it comes back a
// new property socket is opened.
TEST_F(LinkTest, DropsStrangersAndReconnects) {
    fg.send_line(parked, "127.0.0.2");
    std::this_thread::sleep_for(20ms);
    link->frame(tokens);
    EXPECT_EQ(link->status().state, LinkState::waiting);
    frame_with(parked);
    ASSERT_EQ(link->status().state, LinkState::connected);
    std::this_thread::sleep_for(flightgear::lost_after + 50ms);
    link->frame(tokens);
    EXPECT_EQ(link->status().state, LinkState::lost);
    EXPECT_FALSE(link->status().props_connected);
    event(host::event_com_set, 0x2150);
    EXPECT_EQ(tokens.word(23), 0x2150u);
    event(host::event_gear_toggle, 0); // the host's gear starts to travel
    model.step();
    EXPECT_LT(tokens.get(331), 16384.0);
    frame_with(parked); // FlightGear started anew

    EXPECT_EQ(link->status().state, LinkState::connected);
    EXPECT_TRUE(link->status().props_connected);
    EXPECT_EQ(tokens.word(23), 0x1830u);
}

// The property socket's connection is started and asked after, never waited
// for: a listener that answers makes it, a port nobody listens on fails it,
// and a listener whose queue is full (it answers no more) leaves it pending.
TEST(LinkSockets, ConnectionIsNotWaitedFor) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in a = loopback("127.0.0.1", 0);
    bind(listener, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    listen(listener, 0);
    const uint16_t port = port_of(listener);
    in_addr address{};
    inet_pton(AF_INET, "127.0.0.1", &address);
    const auto progress = [&](uint16_t to) {
        const flightgear::Socket s = flightgear::connect_tcp(address, to);
        std::this_thread::sleep_for(20ms);
        return s.open() ? flightgear::connect_progress(s) : flightgear::Connecting::failed;
    };
    EXPECT_EQ(progress(port), flightgear::Connecting::made);
    EXPECT_EQ(progress(free_port(SOCK_STREAM)), flightgear::Connecting::failed);
    std::vector<flightgear::Socket> queued; // fill the listener's queue
    for (int i = 0; i < 4; ++i) {
        queued.push_back(flightgear::connect_tcp(address, port));
    }
    EXPECT_EQ(progress(port), flightgear::Connecting::pending);
    close(listener);
}

// A peer sending faster than the link reads holds no frame: a call reads a
// bounded number of datagrams, the rest wait for the next frames' calls.
TEST(LinkSockets, ReadsABoundedNumberOfDatagramsACall) {
    in_addr address{};
    inet_pton(AF_INET, "127.0.0.1", &address);
    const uint16_t port = free_port(SOCK_DGRAM);
    std::string error;
    const flightgear::Socket udp = flightgear::bind_udp(address, port, error);
    ASSERT_TRUE(udp.open()) << error;
    const int sender = socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in to = loopback("127.0.0.1", port);
    constexpr size_t most = flightgear::most_datagrams_a_call;
    for (size_t i = 1; i <= 3 * most; ++i) {
        const std::string line = std::to_string(i);
        sendto(sender, line.data(), line.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to);
    }
    close(sender);
    for (size_t call = 1; call <= 3; ++call) {
        EXPECT_EQ(flightgear::receive_newest(udp, address), std::to_string(call * most));
    }
    EXPECT_EQ(flightgear::receive_newest(udp, address), "");
}

TEST(LinkOptions, ParsesPortsHostAndAircraft) {
    struct Case {
        const char* text;
        bool good;
        uint16_t stream, props;
    };
    const Case cases[] = {
        {.text = "", .good = true, .stream = 5790, .props = 5791},
        {.text = "stream=6000,props=6001", .good = true, .stream = 6000, .props = 6001},
        {.text = "host=127.0.0.1,aircraft=c172p-amphibious",
         .good = true,
         .stream = 5790,
         .props = 5791},
        {.text = "stream=0", .good = false, .stream = 0, .props = 0},
        {.text = "stream=65536", .good = false, .stream = 0, .props = 0},
        {.text = "props=12x", .good = false, .stream = 0, .props = 0},
        {.text = "host=localhost", .good = false, .stream = 0, .props = 0},
        {.text = "aircraft=f16", .good = false, .stream = 0, .props = 0},
        {.text = "port=1", .good = false, .stream = 0, .props = 0},
        {.text = "stream", .good = false, .stream = 0, .props = 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        flightgear::LinkOptions o;
        std::string error;
        EXPECT_EQ(flightgear::parse_link_options(c.text, o, error), c.good);
        if (c.good) {
            EXPECT_EQ(o.stream_port, c.stream);
            EXPECT_EQ(o.props_port, c.props);
        } else {
            EXPECT_NE(error, "");
        }
    }
    // An unknown aircraft is said so, with the ones the link has tables for.
    flightgear::LinkOptions o;
    std::string error;
    flightgear::parse_link_options("stream=6000,aircraft=f16", o, error);
    EXPECT_EQ(error, "--flightgear: no tables for the aircraft 'f16'; the link knows "
                     "c172p-amphibious");
}

} // namespace

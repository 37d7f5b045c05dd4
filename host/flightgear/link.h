// The link to a running FlightGear: a frontend of the panel loop that takes
// the aircraft's state from FlightGear's stream (UDP, the generic protocol
// file protocol_xml() makes, a line a FlightGear frame) in place of the
// host's model, and acts on the host events in FlightGear through its
// property socket (TCP, `set` lines). The host calls it with its turn; the
// status is for any thread.
#pragma once

#include "mapping.h"
#include "sockets.h"
#include "stream.h"

#include "host/core/tokens.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace flightgear {

// Where FlightGear is, and which aircraft's tables to use.
struct LinkOptions {
    std::string host = "127.0.0.1"; // FlightGear's address (numeric IPv4)
    uint16_t stream_port = 5790;    // UDP: where FlightGear sends the stream
    uint16_t props_port = 5791;     // TCP: FlightGear's property socket
    std::string aircraft = "c172p-amphibious";
};

// "stream=5790,props=5791,host=127.0.0.1,aircraft=c172p-amphibious", each part optional
// (the empty text: the defaults). False with a message on a bad part.
bool parse_link_options(std::string_view text, LinkOptions& options, std::string& error);

// How the link stands: no line yet, lines coming, or none for lost_after.
enum class LinkState { waiting, connected, lost };
const char* link_state_name(LinkState state);

// A stream that sends nothing this long is lost (FlightGear sends 30 a second).
constexpr Clock::duration lost_after = std::chrono::seconds(2);

struct LinkStatus {
    LinkState state;
    std::string address;  // FlightGear's property socket, "127.0.0.1:5791"
    uint16_t stream_port; // where the link listens
    std::string aircraft;
    bool props_connected; // the property socket is open
};

class Link : public host::AircraftLink {
  public:
    // Listens for the stream. Null with a message when the options name no
    // known aircraft, an address that is not one, or a port taken.
    static std::unique_ptr<Link> open(const LinkOptions& options,
                                      std::function<void(const std::string&)> diagnostics,
                                      std::string& error);

    void frame(host::TokenStore& tokens) override;
    void event(uint32_t event_id, uint32_t argument, host::TokenStore& tokens,
               const std::function<void()>& apply_model) override;

    // Any thread.
    LinkStatus status() const;
    // The tokens FlightGear drives (the page shows their controls read-only
    // while connected).
    std::vector<uint32_t> driven_tokens() const;

  private:
    Link(const LinkOptions& options, const Aircraft& aircraft, in_addr address, Socket udp,
         std::function<void(const std::string&)> diagnostics);
    void poll(Clock::time_point now);
    void write(size_t row, double value, Clock::time_point now);
    void set_state(LinkState state);

    const LinkOptions options_;
    const in_addr address_;
    const std::function<void(const std::string&)> diagnostics_;
    Socket udp_;
    Socket props_;
    bool props_pending_ = false; // props_ is a connection not made yet
    StreamState stream_;
    Clock::time_point last_line_{};
    Clock::time_point last_connect_{};

    mutable std::mutex mutex_; // guards the two below, read by status()
    LinkState state_ = LinkState::waiting;
    bool props_connected_ = false;
};

} // namespace flightgear

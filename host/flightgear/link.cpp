/*
 * Keeps a panel's tokens in step with a running FlightGear over two sockets: lines of values come
 * in over UDP, and property writes go out over TCP. Each frame polls both sockets, settles the
 * link's state and, while connected, applies the stream to the tokens. An event becomes a property
 * write when the aircraft's tables name one for it, and is otherwise left to the host's own model.
 * State and connected flag are stored together under a mutex, so that a status query reads a
 * matching pair.
 */
#include "link.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace flightgear {

namespace {

// How often the link tries the property socket while the stream comes
// without it; a connection not made by then is dropped for a new one.
constexpr Clock::duration connect_every = std::chrono::seconds(1);

// The whole text must be digits: "5500x" stops early and fails, "70000" parses but is out of
// range, and 0 is refused. On failure `port` keeps its value.
bool parse_port(std::string_view text, uint16_t& port) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) {
        return false;
    }
    port = static_cast<uint16_t>(value);
    return true;
}

// The last non-empty line of a datagram.
std::string_view last_line(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    // With the trailing line ends gone, "a\nb\r\n" has become "a\nb" and gives "b". The result
    // points into the caller's text, which must outlive it.
    const size_t cut = text.find_last_of('\n');
    return cut == std::string_view::npos ? text : text.substr(cut + 1);
}

} // namespace

// Items are stored as they are read, so a repeated key takes its last value, and items before a
// bad one stay set when this returns false. Empty text succeeds and changes nothing. A trailing
// comma is accepted, an empty item between two commas is not.
bool parse_link_options(std::string_view text, LinkOptions& options, std::string& error) {
    while (!text.empty()) {
        const size_t comma = text.find(',');
        const std::string_view part = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        const size_t equals = part.find('=');
        const std::string_view key = part.substr(0, equals);
        const std::string_view value =
            equals == std::string_view::npos ? std::string_view() : part.substr(equals + 1);
        bool good = equals != std::string_view::npos;
        if (good && key == "stream") {
            good = parse_port(value, options.stream_port);
        } else if (good && key == "props") {
            good = parse_port(value, options.props_port);
        } else if (good && key == "host") {
            // Parsed only as a check: the options keep the text, and Link::open parses it again.
            in_addr a{};
            good = parse_address(value, a);
            options.host = value;
        } else if (good && key == "aircraft") {
            if (find_aircraft(value) == nullptr) {
                error = "--flightgear: no tables for the aircraft '" + std::string(value) +
                        "'; the link knows";
                for (const Aircraft& a : aircraft()) {
                    error += std::string(" ") + a.name;
                }
                return false;
            }
            options.aircraft = value;
        } else {
            good = false;
        }
        if (!good) {
            error = "--flightgear: '" + std::string(part) +
                    "' is not stream=PORT, props=PORT, host=IPv4 address or aircraft=NAME";
            return false;
        }
    }
    return true;
}

const char* link_state_name(LinkState state) {
    switch (state) {
    case LinkState::waiting:
        return "waiting";
    case LinkState::connected:
        return "connected";
    case LinkState::lost:
        return "lost";
    }
    return "waiting";
}

// Succeeds without FlightGear running: only the UDP port is bound here, and the property socket
// waits until poll sees lines arrive.
std::unique_ptr<Link> Link::open(const LinkOptions& options,
                                 std::function<void(const std::string&)> diagnostics,
                                 std::string& error) {
    const Aircraft* aircraft = find_aircraft(options.aircraft);
    in_addr address{};
    if (aircraft == nullptr) {
        error = "no tables for the aircraft '" + options.aircraft + "'";
        return nullptr;
    }
    if (!parse_address(options.host, address)) {
        error = "'" + options.host + "' is not an IPv4 address";
        return nullptr;
    }
    Socket udp = bind_udp(address, options.stream_port, error);
    if (!udp.open()) {
        return nullptr;
    }
    return std::unique_ptr<Link>(
        new Link(options, *aircraft, address, std::move(udp), std::move(diagnostics)));
}

Link::Link(const LinkOptions& options, const Aircraft& aircraft, in_addr address, Socket udp,
           std::function<void(const std::string&)> diagnostics)
    : options_(options), address_(address), diagnostics_(std::move(diagnostics)),
      udp_(std::move(udp)), stream_(aircraft) {}

// A connection still being made counts as not connected. The flag is worked out here so that
// status need not touch the socket, which changes outside the lock.
void Link::set_state(LinkState state) {
    std::lock_guard lock(mutex_);
    state_ = state;
    props_connected_ = props_.open() && !props_pending_;
}

// The newest line, then the connection's rules: lines coming means
// connected (the property socket opened then, tried again each second
// until it is), none for lost_after means lost (the property socket closed,
// so that a FlightGear started again gets a new one).
void Link::poll(Clock::time_point now) {
    const std::string datagram = receive_newest(udp_, address_);
    // A line the stream refuses does not renew the time, so datagrams without usable lines still
    // let the link become lost.
    if (!datagram.empty() && stream_.take_line(last_line(datagram))) {
        last_line_ = now;
    }
    LinkState state = LinkState::waiting;
    if (stream_.has_line()) {
        state = now - last_line_ < lost_after ? LinkState::connected : LinkState::lost;
    }
    if (state == LinkState::connected && !props_.open() && now - last_connect_ >= connect_every) {
        last_connect_ = now;
        props_ = connect_tcp(address_, options_.props_port);
        props_pending_ = props_.open();
    }
    if (props_pending_) {
        // Asked each frame, never waited for: a peer that does not answer
        // must not hold the panel thread.
        const Connecting c = connect_progress(props_);
        // A try still pending after 0.4 s is kept; at 1 s it is given up and closed, and the next
        // poll may start another. The "data" line is sent once, when the connection is made,
        // before any property is set.
        props_pending_ = c == Connecting::pending && now - last_connect_ < connect_every;
        if (!props_pending_ && (c != Connecting::made || !send_all(props_, "data\r\n"))) {
            props_.close();
        }
    }
    // A pending socket is not drained, only a finished connection is. Losing the stream closes the
    // socket in either case.
    if (props_.open() && (state != LinkState::connected || (!props_pending_ && !drain(props_)))) {
        props_.close();
        props_pending_ = false;
    }
    set_state(state);
}

void Link::frame(host::TokenStore& tokens) {
    const Clock::time_point now = Clock::now();
    poll(now);
    // Read without the lock, since this same thread has just written it in poll.
    if (state_ == LinkState::connected) {
        stream_.apply(tokens, now);
    }
}

// Written at once; the row stands at the written value until the stream
// shows it (StreamState::wrote). Without the property socket the write is
// lost and said so: the stream's value stays.
void Link::write(size_t row, double value, Clock::time_point now) {
    const char* property = stream_.aircraft().stream[row].property;
    if (!props_.open() || props_pending_ || !send_all(props_, set_command(property, value))) {
        // A failed send closes the socket so that poll can open a new one; a connection still
        // being made is left to finish.
        if (!props_pending_) {
            props_.close();
        }
        diagnostics_(std::string("FlightGear link: not connected, ") + property + " not set");
        return;
    }
    stream_.wrote(row, value, now);
}

void Link::event(uint32_t event_id, uint32_t /*argument*/, host::TokenStore& tokens,
                 const std::function<void()>& apply_model) {
    const EventRow* e = event_row(stream_.aircraft(), event_id);
    const Clock::time_point now = Clock::now();
    // Without a row for the event, or without a live stream, the panel behaves as it would with no
    // link.
    if (e == nullptr || state_ != LinkState::connected) {
        apply_model();
        return;
    }
    // A toggle skips the host's model and sends the opposite of the row's current value: 1 becomes
    // 0, and 0 becomes 1.
    if (e->action == EventAction::toggle) {
        if (const std::optional<size_t> row = stream_.row_of(e->property)) {
            write(*row, stream_.value(*row, now) != 0.0 ? 0.0 : 1.0, now);
        }
        return;
    }
    // The model must run first: the value sent below is read from the tokens it has just changed.
    apply_model();
    const StreamRow* r = written_row(stream_.aircraft(), e->token);
    const std::optional<size_t> row = r ? stream_.row_of(r->property) : std::nullopt;
    if (!row) {
        return;
    }
    // An ADF frequency is spread over two tokens, so both are read; other rows need just their
    // own.
    const double value = r->conversion == Conversion::adf
                             ? adf_khz({.main = tokens.word(host::token_adf_main),
                                        .ext = tokens.word(host::token_adf_ext)})
                             : radio_mhz(tokens.word(r->token));
    write(*row, value, now);
}

// If a write has closed the socket, the flag shows it only after the next poll.
LinkStatus Link::status() const {
    std::lock_guard lock(mutex_);
    return {.state = state_,
            .address = options_.host + ":" + std::to_string(options_.props_port),
            .stream_port = options_.stream_port,
            .aircraft = options_.aircraft,
            .props_connected = props_connected_};
}

std::vector<uint32_t> Link::driven_tokens() const {
    std::vector<uint32_t> tokens;
    for (const StreamRow& r : stream_.aircraft().stream) {
        if (r.token != 0 && std::ranges::find(tokens, r.token) == tokens.end()) {
            tokens.push_back(r.token);
        }
        // An ADF row names one token but drives two, so the second is added here.
        if (r.conversion == Conversion::adf) {
            tokens.push_back(host::token_adf_ext);
        }
    }
    return tokens;
}

} // namespace flightgear

/*
 * Turns the stream's lines into token values and lets a value just written stand until the stream
 * shows it. take_line() replaces the values and settles the writes they confirm, wrote() records a
 * write, and apply() asks value() for each row and sets the tokens. The vectors are indexed by row
 * of the aircraft's stream table, so an index from row_of() fits them all. Nothing here locks, so
 * the caller must keep calls from overlapping.
 */
#include "stream.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace flightgear {

namespace {

// A written value counts as shown once the stream's is this close (its six
// decimals, and what FlightGear's floats keep of a frequency).
constexpr double shown_within = 1e-4;

} // namespace

// The dark counts start at the limit, so no marker shows lit before its beacon has been seen. The
// tables are held by reference and must outlive this object.
StreamState::StreamState(const Aircraft& aircraft)
    : aircraft_(aircraft), awaited_(aircraft.stream.size()),
      dark_lines_(aircraft.stream.size(), marker_hold_lines) {}

bool StreamState::take_line(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    // Parsed apart from values_, so that a refused line leaves the previous one whole.
    std::vector<double> values;
    values.reserve(aircraft_.stream.size());
    const char* p = line.data();
    const char* end = line.data() + line.size();
    while (true) {
        double v = 0;
        const auto [next, ec] = std::from_chars(p, end, v);
        // from_chars() also reads "inf" and "nan", hence the finite check. An empty field is an
        // error, so "1,,2" and a trailing comma are refused.
        if (ec != std::errc() || !std::isfinite(v)) {
            return false;
        }
        values.push_back(v);
        if (next == end) {
            break;
        }
        if (*next != ',') {
            return false;
        }
        p = next + 1;
    }
    if (values.size() != aircraft_.stream.size()) {
        return false;
    }
    values_ = std::move(values);
    for (size_t i = 0; i < values_.size(); ++i) {
        // After 118.7 is written, a line with 118.675 keeps the wait and 118.700000 ends it. From
        // then on a change made in FlightGear shows at once, not after write_wait.
        if (awaited_[i] && std::fabs(awaited_[i]->value - values_[i]) <= shown_within) {
            awaited_[i].reset();
        }
        if (aircraft_.stream[i].conversion == Conversion::marker) {
            // With the limit at 18, a beacon dark for 17 lines still counts as lit and the 18th
            // puts it out; the cap keeps the count from growing further.
            dark_lines_[i] =
                values_[i] != 0.0 ? 0 : std::min(dark_lines_[i] + 1, marker_hold_lines);
        }
    }
    return true;
}

// A wait that has run out is passed over, not erased. `row` must be a row of the table; the size
// check covers only the time before the first line, which gives 0.
double StreamState::value(size_t row, Clock::time_point now) const {
    const std::optional<Awaited>& a = awaited_[row];
    if (a && now - a->since < write_wait) {
        return a->value;
    }
    return row < values_.size() ? values_[row] : 0.0;
}

void StreamState::wrote(size_t row, double value, Clock::time_point now) {
    // Replaces an earlier wait and restarts its time: after 118.70 and then 118.725 are written, a
    // line showing 118.70 does not settle the second.
    awaited_[row] = Awaited{.value = value, .since = now};
}

// Rows sharing a token combine: `larger` rows give the largest, marker rows
// the highest beacon lit within marker_hold_lines (0 for none).
void StreamState::apply(host::TokenStore& tokens, Clock::time_point now) const {
    if (!has_line()) {
        return;
    }
    // Gathered here and set once after the loop, so that no token briefly holds one row's share.
    // Brakes at 0.25 and 0.5 give 4096 and 8192, and the token gets 8192.
    std::vector<std::pair<uint32_t, double>> combined; // larger and marker tokens
    auto combine = [&](uint32_t token, double v) {
        auto it = std::ranges::find(combined, token, &std::pair<uint32_t, double>::first);
        if (it == combined.end()) {
            combined.emplace_back(token, v);
        } else {
            it->second = std::max(it->second, v);
        }
    };
    for (size_t i = 0; i < aircraft_.stream.size(); ++i) {
        const StreamRow& r = aircraft_.stream[i];
        const double v = value(i, now);
        switch (r.conversion) {
        case Conversion::scale:
            tokens.set(r.token, v * r.factor);
            break;
        case Conversion::flag:
            tokens.set(r.token, v != 0.0 ? 1.0 : 0.0);
            break;
        case Conversion::larger:
            combine(r.token, v * r.factor);
            break;
        case Conversion::marker:
            // Goes by the dark count, not by v, so the lamp holds through the beacon's blinks; a
            // dark row still adds 0, which clears the token.
            combine(r.token, dark_lines_[i] < marker_hold_lines ? r.factor : 0.0);
            break;
        case Conversion::radio:
            tokens.set_word(r.token, radio_word(v));
            break;
        case Conversion::adf: {
            // One row fills two tokens, so both words come from the same value.
            const AdfWords words = adf_words(v);
            tokens.set_word(host::token_adf_main, words.main);
            tokens.set_word(host::token_adf_ext, words.ext);
            break;
        }
        case Conversion::none:
            break;
        }
    }
    for (const auto& [token, v] : combined) {
        tokens.set(token, v);
    }
}

std::optional<size_t> StreamState::row_of(std::string_view property) const {
    for (size_t i = 0; i < aircraft_.stream.size(); ++i) {
        if (aircraft_.stream[i].property == property) {
            return i;
        }
    }
    return std::nullopt;
}

std::string set_command(std::string_view property, double value) {
    // Ten significant digits with sign, point and exponent fit well within 32 characters.
    char number[32];
    std::snprintf(number, sizeof number, "%.10g", value);
    return "set " + std::string(property) + " " + number + "\r\n";
}

} // namespace flightgear

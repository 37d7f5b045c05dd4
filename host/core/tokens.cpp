#include "tokens.h"

#include <algorithm>
#include <cmath>

namespace host {

bool is_integer_token(uint32_t token) {
    switch (token) {
    case token_adf_main:
    case token_adf_ext:
    case token_com:
    case token_nav1:
    case token_nav2:
        return true;
    default:
        return false;
    }
}

double TokenStore::get(uint32_t token) const {
    auto it = values_.find(token);
    return it == values_.end() ? 0.0 : it->second;
}

void TokenStore::set(uint32_t token, double value) {
    if (is_integer_token(token)) {
        // Integer tokens keep their 32-bit pattern: -1 is stored as 0xFFFFFFFF.
        const double whole = std::trunc(value);
        const auto bits = std::isfinite(whole) && std::fabs(whole) < 9.2e18
                              ? static_cast<uint32_t>(static_cast<int64_t>(whole))
                              : 0u;
        value = bits;
    }
    values_[token] = value;
}

uint32_t TokenStore::word(uint32_t token) const {
    return static_cast<uint32_t>(get(token));
}

// The gear event reverses the handle: travel starts towards the other end,
// or back if the gear is already travelling.
bool AircraftModel::apply(uint32_t event_id, uint32_t /*argument*/) {
    switch (event_id) {
    case event_gear_toggle: {
        const double now = tokens_.get(token_gear);
        const double heading = gear_target_.value_or(now >= 8192.0 ? 16384.0 : 0.0);
        gear_target_ = heading >= 8192.0 ? 0.0 : 16384.0;
        return true;
    }
    default:
        return false;
    }
}

void AircraftModel::step() {
    if (gear_target_) {
        const double now = tokens_.get(token_gear);
        const double rate = 16384.0 / gear_travel_frames;
        const double next = now < *gear_target_ ? std::min(now + rate, *gear_target_)
                                                : std::max(now - rate, *gear_target_);
        tokens_.set(token_gear, next);
        if (next == *gear_target_) {
            gear_target_.reset();
        }
    }
}

} // namespace host

// One gauge module driven through the host core by a fuzzer-chosen sequence of
// steps; compiled once and linked into one target per module, which names its
// module's file (fuzz_module_file). Every gauge the module exports is placed,
// then the steps set any token some gauge reads to any value (NaN, infinities,
// denormals, huge, negative, signed zeros, raw bytes as a double or a 32-bit
// word), click anywhere on and around each gauge and each mouse rectangle
// (either button, held, released), fail and mend, select and step radio
// digits, make the registry refuse or hold odd preset records, make sounds
// fail, and run the lifecycle in any order the host allows: frames, kill, kill
// and install again, and install or initialize once more on a live gauge.
//
// After every step each gauge's string buffers are checked; every event a
// gauge sends must be one the host's aircraft model knows; every needle
// angle must be finite, and so must every needle value while the tokens are.
//
// The module stays loaded between inputs (a pinned handle), so its own state
// carries over from one input to the next, as it does across kill and
// install; the host, registry and everything else are made afresh.
#include "fuzz/gauge_checks.h"
#include "fuzz/module_file.h"
#include "fuzz/support.h"
#include "host/core/host.h"
#include "host/core/module.h"
#include "host/core/native_platform.h"
#include "platform/host_hooks.h"
#include "platform/winapi.h"

#include <algorithm>
#include <cmath>
#include <dlfcn.h>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// Longer inputs are not run: a few dozen steps reach every state, and short
// runs keep each of the campaign's million executions per module cheap.
constexpr size_t max_input = 256;

// One step of a run; the input's next byte, modulo op_count, picks it.
enum Op : uint8_t {
    op_frames,       // a byte: 1 to 4 frames
    op_set_token,    // a byte picks a token some gauge reads, then a value (take_value)
    op_click,        // take_click
    op_release,      //
    op_hover,        // a gauge byte, x and y as 16 bits each
    op_kill,         // a gauge byte
    op_reinit,       // a gauge byte: kill and install again
    op_again,        // a gauge byte, a byte: install or initialize once more while it lives
    op_fail,         // a byte: a known key (bit 6) or any (low 6 bits); on (bit 7)
    op_select,       // a byte: a radio digit (bit 7 clear) or 32 bits of any id
    op_digit,        // a byte: up (bit 0) or down
    op_deny,         // a byte: none, create, open, set
    op_store_preset, // a name byte, type (32 bits), length (a byte), bytes
    op_event,        // a byte picks an event the aircraft model knows; 32 bits argument
    op_sound_fail,   // a byte: load or play (bit 7), count -1 (all) to 6 (low 3 bits)
    op_count,
};

// Values that find the edges of number handling.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double special_values[] = {
    std::numeric_limits<double>::quiet_NaN(),
    -std::numeric_limits<double>::quiet_NaN(),
    inf,
    -inf,
    std::numeric_limits<double>::denorm_min(),
    -std::numeric_limits<double>::denorm_min(),
    std::numeric_limits<double>::min(),
    std::numeric_limits<double>::max(),
    -std::numeric_limits<double>::max(),
    0.0,
    -0.0,
    1.0,
    -1.0,
    0.5,
    1e300,
    -1e300,
    2147483647.0,
    2147483648.0,
    -2147483648.0,
    -2147483649.0,
    4294967295.0,
    4294967296.0,
    9223372036854775808.0,
    -9223372036854775808.0,
    16384.0,
    32768.0,
    65535.0,
    3.4028234663852886e38 * 2.0, // past the largest float
};

// The events a step may send as the simulator would: the aircraft model's,
// besides the radios' twelve whole and fraction steps from
// event_com_whole_dec on.
constexpr uint32_t known_events[] = {
    host::event_gear_toggle,     host::event_adf_100_inc,   host::event_adf_100_inc + 1,
    host::event_adf_100_inc + 2, host::event_adf_100_dec,   host::event_adf_100_dec + 1,
    host::event_adf_100_dec + 2, host::event_adf_set,       host::event_adf_set_low,
    host::event_adf_set_high,    host::event_com_set,       host::event_nav1_set,
    host::event_nav2_set,        host::event_brake_failure,
};
constexpr uint32_t radio_step_events = 12;

// The radios' preset value names.
constexpr const char* preset_names[] = {"TOVRINRAD201", "TOVRINRAD301", "TOVRINRAD401",
                                        "TOVRINRAD501"};

// What the module exports, found once: its gauges' names, and every token
// they read at install and in their first frames.
struct ModuleFacts {
    std::vector<std::string> gauges;
    std::vector<uint32_t> tokens;
};

// True while every token value set by this input is finite.
bool tokens_finite = true;

// An event the aircraft model answers (applied to a scratch store).
bool known_event(uint32_t id) {
    static host::TokenStore scratch;
    static host::AircraftModel model(scratch);
    return model.apply(id, 0);
}

void check_record(const host::TraceRecord& record) {
    if (record.type == "event") {
        FUZZ_CHECK(known_event(static_cast<uint32_t>(std::get<int64_t>(*record.find("id")))));
    } else if (record.type == "needle") {
        FUZZ_CHECK(std::isfinite(std::get<double>(*record.find("angle"))));
        FUZZ_CHECK(!tokens_finite || std::isfinite(std::get<double>(*record.find("value"))));
    }
}

// Places every gauge of the module on `host`, in Linkage order.
void place_all(host::Host& host, const std::vector<std::string>& gauges) {
    std::string error;
    for (const std::string& name : gauges) {
        FUZZ_CHECK(host.place(fuzz_module_file, name, 0, 0, 0, 0, error));
    }
}

const ModuleFacts& module_facts() {
    static const ModuleFacts facts = [] {
        ModuleFacts found;
        std::string error;
        {
            const std::unique_ptr<host::Module> module =
                host::Module::load(fuzz_module_file, error);
            FUZZ_CHECK(module != nullptr);
            for (const gauge::GaugeHeader* g : module->gauges()) {
                found.gauges.emplace_back(g->name != nullptr ? g->name : "");
            }
        }
        FUZZ_CHECK(!found.gauges.empty());
        host::Host probe(nullptr, nullptr);
        host::connect_platform(probe);
        place_all(probe, found.gauges);
        for (int i = 0; i < 3; ++i) {
            probe.frame();
        }
        found.tokens.assign(probe.tokens_read().begin(), probe.tokens_read().end());
        if (std::find(found.tokens.begin(), found.tokens.end(), host::token_tick) ==
            found.tokens.end()) {
            found.tokens.push_back(host::token_tick);
        }
        host::disconnect_platform();
        return found;
    }();
    return facts;
}

// Sets a token to a value of the kind the next byte picks.
void take_value(host::Host& host, uint32_t token, fuzz::Input& in) {
    double value = 0.0;
    switch (fuzz::take<uint8_t>(in) % 4) {
    case 0:
        value = special_values[fuzz::take<uint8_t>(in) % std::size(special_values)];
        break;
    case 1:
        value = fuzz::take<double>(in); // raw bytes as a double
        break;
    case 2:
        host.tokens().set_word(token, fuzz::take<uint32_t>(in)); // raw bytes as a word
        return;
    default:
        value = fuzz::take<int16_t>(in); // the gauges' ordinary ranges
        break;
    }
    tokens_finite = tokens_finite && std::isfinite(value);
    host.tokens().set(token, value);
}

// The child rectangles of a gauge's registered mouse maps.
std::vector<const gauge::MouseRect*> rects_of(const host::Host& host, size_t index) {
    std::vector<const gauge::MouseRect*> rects;
    for (const host::MouseMap* m : host.mouse_maps(index)) {
        for (const gauge::MouseRect* r = m->map; r->kind != gauge::mouse_list_end; ++r) {
            if (r->kind == gauge::mouse_child) {
                rects.push_back(r);
            }
        }
    }
    return rects;
}

// A click: a gauge byte, a flags byte (bit 0 right; bits 1-3 frames held, 7 =
// until released; bits 4-5 where), then the point: inside a mouse rectangle
// (a rectangle byte, offsets as bytes), anywhere on and around the gauge
// (two bytes across a margin of 8 pixels), 32 bits each, or around a corner
// of a rectangle (a rectangle byte, a corner byte, offsets of -2 to +2).
void take_click(host::Host& host, size_t count, fuzz::Input& in) {
    const size_t index = fuzz::take<uint8_t>(in) % count;
    const auto flags = fuzz::take<uint8_t>(in);
    const std::vector<const gauge::MouseRect*> rects = rects_of(host, index);
    const gauge::PixelPoint size = host.root_size(index);
    int32_t x = 0, y = 0;
    const unsigned where = (flags >> 4) & 3;
    if ((where == 0 || where == 3) && !rects.empty()) {
        const gauge::MouseRect& r = *rects[fuzz::take<uint8_t>(in) % rects.size()];
        if (where == 0) {
            x = r.x + (r.w > 0 ? fuzz::take<uint8_t>(in) % r.w : 0);
            y = r.y + (r.h > 0 ? fuzz::take<uint8_t>(in) % r.h : 0);
        } else {
            const auto corner = fuzz::take<uint8_t>(in);
            x = r.x + ((corner & 1) != 0 ? r.w : 0) + (corner >> 2) % 5 - 2;
            y = r.y + ((corner & 2) != 0 ? r.h : 0) + (corner >> 5) % 5 - 2;
        }
    } else if (where == 2) {
        x = fuzz::take<int32_t>(in);
        y = fuzz::take<int32_t>(in);
    } else {
        x = fuzz::take<uint8_t>(in) * (size.x + 16) / 256 - 8;
        y = fuzz::take<uint8_t>(in) * (size.y + 16) / 256 - 8;
    }
    const int held = (flags >> 1) & 7;
    host.click(index, x, y, (flags & 1) != 0 ? host::MouseButton::right : host::MouseButton::left,
               held == 7 ? host::Host::hold_until_release : held);
}

// Runs install or initialize once more on a live gauge, as a host that
// shows the panel again might: a version-700 gauge gets its callback with
// the pre-install or pre-update service or any other id but pre-kill.
void run_again(host::Host& host, size_t index, uint8_t how) {
    const host::PlacedGauge& g = host.gauges()[index];
    if (!g.alive) {
        return;
    }
    gauge::GaugeHeader* h = g.header;
    if (h->version == gauge::gauge_version_700) {
        const int32_t service = (how & 3) == 0   ? gauge::service_pre_install
                                : (how & 3) == 1 ? gauge::service_pre_update
                                                 : (how >> 2) % 64;
        if (h->gauge_callback != nullptr && service != gauge::service_pre_kill) {
            h->gauge_callback(h, service, 0);
        }
    } else if ((how & 1) != 0 && h->install != nullptr) {
        h->install(static_cast<int32_t>(index));
    } else if (h->initialize != nullptr) {
        h->initialize();
    }
}

// Runs one step taken from the input.
void run_step(host::Host& host, const ModuleFacts& facts, fuzz::Input& in) {
    const size_t count = facts.gauges.size();
    switch (fuzz::take<uint8_t>(in) % op_count) {
    case op_frames:
        fuzz::run_frames(host, in);
        break;
    case op_set_token:
        take_value(host, facts.tokens[fuzz::take<uint8_t>(in) % facts.tokens.size()], in);
        break;
    case op_click:
        take_click(host, count, in);
        break;
    case op_release:
        host.release();
        break;
    case op_hover: {
        const size_t index = fuzz::take<uint8_t>(in) % count;
        const int32_t x = fuzz::take<int16_t>(in);
        host.hit(index, x, fuzz::take<int16_t>(in));
        break;
    }
    case op_kill:
        host.kill(fuzz::take<uint8_t>(in) % count);
        break;
    case op_reinit:
        host.reinitialize(fuzz::take<uint8_t>(in) % count);
        break;
    case op_again: {
        const size_t index = fuzz::take<uint8_t>(in) % count;
        run_again(host, index, fuzz::take<uint8_t>(in));
        break;
    }
    case op_fail: {
        const auto key = fuzz::take<uint8_t>(in);
        host.set_failure((key & 0x40) != 0
                             ? host::failure_keys[key % std::size(host::failure_keys)].key
                             : key & 0x3F,
                         (key & 0x80) != 0);
        break;
    }
    case op_select: {
        const auto pick = fuzz::take<uint8_t>(in);
        const auto digits = host::digit_selections();
        host.select((pick & 0x80) == 0 ? digits[pick % digits.size()].id : fuzz::take<int32_t>(in));
        break;
    }
    case op_digit:
        host.step_selected_digit((fuzz::take<uint8_t>(in) & 1) != 0 ? 1 : -1);
        break;
    case op_deny:
        platform::registry_deny(static_cast<platform::RegistryDeny>(fuzz::take<uint8_t>(in) % 4));
        break;
    case op_store_preset: {
        const char* name = preset_names[fuzz::take<uint8_t>(in) % std::size(preset_names)];
        const auto type = fuzz::take<uint32_t>(in);
        fuzz::store_preset(name, type, fuzz::take_bytes(in, fuzz::take<uint8_t>(in)));
        break;
    }
    case op_event: {
        const auto pick = fuzz::take<uint8_t>(in);
        const uint32_t id = (pick & 1) != 0
                                ? host::event_com_whole_dec + (pick >> 1) % radio_step_events
                                : known_events[(pick >> 1) % std::size(known_events)];
        host.send_event(id, fuzz::take<uint32_t>(in));
        break;
    }
    case op_sound_fail: {
        const auto how = fuzz::take<uint8_t>(in);
        std::string error;
        host::sound_fail((how & 0x80) != 0 ? "load" : "play", (how & 7) - 1, "", error);
        break;
    }
    }
}

} // namespace

// The sanitizer's quarantine of freed blocks is kept small and new blocks
// are not filled: each input makes and frees a whole host, and touching fresh
// pages for it would cost more than the run itself.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=16:max_malloc_fill_size=0";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > max_input) {
        return 0;
    }
    static void* const pinned = dlopen(fuzz_module_file, RTLD_NOW);
    FUZZ_CHECK(pinned != nullptr);
    static const bool sounds = (host::use_sound_folder(FUZZ_SOUND_DIR), true);
    (void)sounds;
    const ModuleFacts& facts = module_facts();
    platform::registry_use_memory();
    platform::registry_deny(platform::RegistryDeny::none);
    tokens_finite = true;

    auto host = std::make_unique<host::Host>(check_record, nullptr);
    host::connect_platform(*host);
    place_all(*host, facts.gauges);
    for (fuzz::Input in{data, size}; in.size > 0;) {
        run_step(*host, facts, in);
        for (size_t i = 0; i < facts.gauges.size(); ++i) {
            fuzz::check_elements(*host, i);
        }
    }
    host.reset(); // the kills save presets while the trace still listens
    host::disconnect_platform();
    platform::registry_deny(platform::RegistryDeny::none);
    return 0;
}

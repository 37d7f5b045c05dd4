#include "host.h"

#include "ansi_text.h"

#include "framework/convert.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>

namespace host {

namespace {

// The one host whose services the modules reach (the newest alive); modules
// are single-instance, so one host runs at a time.
Host* active_host = nullptr;

using gauge::ElementHeader;
using gauge::GaugeHeader;
using gauge::HostVariable;
using gauge::MouseRect;

// The host's one rule on a header's version. A version-700 gauge is driven
// by the host: gauge_callback before install, each update and kill, and its
// element tree and mouse map worked by the host. Any other (610) runs its own
// routines: query, install, initialize, update, generate, draw and kill.
bool host_drives(const GaugeHeader& header) {
    return header.version == gauge::gauge_version_700;
}

// The number a variable holds: integer tokens as their unsigned 32-bit word.
double variable_number(const HostVariable& variable) {
    return is_integer_token(variable.token) ? static_cast<double>(variable.value.word)
                                            : variable.value.number;
}

// Children of an element, up to the null entry.
std::vector<ElementHeader*> children_of(const ElementHeader& element) {
    std::vector<ElementHeader*> list;
    for (ElementHeader** c = element.children; c != nullptr && *c != nullptr; ++c) {
        list.push_back(*c);
    }
    return list;
}

// Needles: the direction from the pivot (the element's position) to a dial
// point, in degrees clockwise from +x in screen coordinates (y down).
double direction_deg(gauge::PixelPoint pivot, int32_t x, int32_t y) {
    return std::atan2(static_cast<double>(y - pivot.y), static_cast<double>(x - pivot.x)) * 180.0 /
           std::numbers::pi;
}

// The host fills each calibration point's angle: the direction of its dial
// point, unwrapped so that consecutive points differ by less than a half turn.
void fill_calibration_angles(gauge::NeedleElement& needle) {
    double previous = 0.0;
    for (uint32_t i = 0; i < needle.calibration_count; ++i) {
        gauge::NonlinearityPoint& point = needle.calibration[i];
        double angle = direction_deg(needle.header.position, point.x, point.y);
        if (i > 0) {
            angle = previous + std::remainder(angle - previous, 360.0);
        }
        point.angle = previous = angle;
    }
}

// The angle for a value: linear between calibration points, pinned at the
// first and last point.
double calibrated_angle(const gauge::NeedleElement& needle, double value) {
    const uint32_t n = needle.calibration_count;
    if (n == 0 || needle.calibration == nullptr) {
        return 0.0;
    }
    const gauge::NonlinearityPoint* points = needle.calibration;
    if (!(value > points[0].value)) { // NaN pins at the first point too
        return points[0].angle;
    }
    for (uint32_t i = 1; i < n; ++i) {
        if (value <= points[i].value) {
            const double span = points[i].value - points[i - 1].value;
            const double t = span > 0.0 ? (value - points[i - 1].value) / span : 1.0;
            return points[i - 1].angle + t * (points[i].angle - points[i - 1].angle);
        }
    }
    return points[n - 1].angle;
}

// Icons with switch_mode 1: picture = trunc(value / scale) + offset, kept
// within the icon's pictures (a zero scale selects picture `offset`).
int icon_picture(const gauge::IconElement& icon, double value) {
    if (icon.switch_mode != 1) {
        return 0;
    }
    const int32_t step = icon.scale != 0.0 ? gauge::float_to_int32(value / icon.scale) : 0;
    const int64_t index = static_cast<int64_t>(step) + icon.offset;
    const int64_t last = icon.image_count > 0 ? icon.image_count - 1 : 0;
    return static_cast<int>(std::clamp<int64_t>(index, 0, last));
}

// The resource id of an icon's k-th picture: pictures are three ids apart.
int32_t picture_id(int32_t image_id, uint32_t k) {
    return gauge::wrap_add(image_id, gauge::wrap_mul(3, static_cast<int32_t>(k)));
}

// A module's name as panels write it: its file's name without extension.
std::string module_name_of(const std::string& module_path) {
    return std::filesystem::path(module_path).stem().string();
}

// The child records of a map, between its parent and end-of-parent records.
std::vector<const MouseRect*> child_rects(const MouseRect* map) {
    std::vector<const MouseRect*> children;
    constexpr int max_records = 4096; // a map without its end record stops here
    for (int i = 0; i < max_records && map[i].kind != gauge::mouse_list_end; ++i) {
        if (map[i].kind == gauge::mouse_child) {
            children.push_back(&map[i]);
        }
    }
    return children;
}

} // namespace

// The services table handed to every module: each entry forwards to the
// active host.
struct Services {
    static void GAUGE_CALL query_elements(ElementHeader*) {}
    static void GAUGE_CALL install_elements(ElementHeader* root, int32_t parameter) {
        if (PlacedGauge* g = active_host->gauge_of_root(root)) {
            active_host->install_tree(*g, root, parameter);
        }
    }
    static void GAUGE_CALL initialize_elements(ElementHeader*) {}
    static void GAUGE_CALL update_elements(ElementHeader* root) {
        if (PlacedGauge* g = active_host->gauge_of_root(root)) {
            active_host->update_tree(*g);
        }
    }
    static void GAUGE_CALL generate_elements(ElementHeader*, int32_t) {}
    static void GAUGE_CALL draw_elements(ElementHeader*) {}
    static void GAUGE_CALL kill_elements(ElementHeader* root) {
        if (PlacedGauge* g = active_host->gauge_of_root(root)) {
            active_host->kill_tree(*g);
        }
    }
    static void GAUGE_CALL install_mouse_rects(MouseRect* map, GaugeHeader* header,
                                               gauge::PixelPoint size) {
        auto& maps = active_host->mouse_maps_;
        auto it = std::find_if(maps.begin(), maps.end(), [&](const MouseMap& m) {
            return m.map == map && m.header == header;
        });
        if (it == maps.end()) {
            maps.push_back({.map = map, .header = header, .root_size = size, .registered = false});
        } else {
            it->root_size = size;
        }
    }
    static void GAUGE_CALL register_mouse_rects(MouseRect* map, GaugeHeader* header) {
        for (MouseMap& m : active_host->mouse_maps_) {
            if (m.map == map && m.header == header) {
                m.registered = true;
            }
        }
    }
    static void GAUGE_CALL unregister_mouse_rects(MouseRect* map, GaugeHeader* header) {
        auto& maps = active_host->mouse_maps_;
        std::erase_if(maps, [&](const MouseMap& m) { return m.map == map && m.header == header; });
        if (active_host->held_ && active_host->held_->header == header) {
            active_host->held_.reset();
        }
    }
    static void GAUGE_CALL trigger_event(uint32_t event_id, uint32_t argument) {
        active_host->send_event(event_id, argument);
    }
    static void GAUGE_CALL initialize_variable(HostVariable* variable) {
        active_host->refresh(*variable);
    }
    static void GAUGE_CALL lookup_variable(HostVariable* variable) {
        active_host->refresh(*variable);
    }
};

gauge::PanelServices Host::services = {
    .unused_low = {},
    .query_elements = Services::query_elements,
    .install_elements = Services::install_elements,
    .initialize_elements = Services::initialize_elements,
    .update_elements = Services::update_elements,
    .generate_elements = Services::generate_elements,
    .draw_elements = Services::draw_elements,
    .unused_78 = nullptr,
    .kill_elements = Services::kill_elements,
    .install_mouse_rects = Services::install_mouse_rects,
    .register_mouse_rects = Services::register_mouse_rects,
    .unregister_mouse_rects = Services::unregister_mouse_rects,
    .unused_8c = nullptr,
    .trigger_event = Services::trigger_event,
    .unused_94 = nullptr,
    .initialize_variable = Services::initialize_variable,
    .unused_9c = nullptr,
    .lookup_variable = Services::lookup_variable,
};

Host::Host(TraceSink trace, std::function<void(const std::string&)> diagnostics)
    : trace_(std::move(trace)), diagnostics_(std::move(diagnostics)), waiting_(active_host) {
    active_host = this;
}

// Live gauges are killed in reverse panel order before their modules unload.
Host::~Host() {
    for (size_t i = gauges_.size(); i-- > 0;) {
        kill(i);
    }
    gauges_.clear();
    modules_.clear();
    assert(active_host == this && "hosts go in the reverse order they came");
    active_host = waiting_;
}

void Host::warn(const std::string& message) const {
    if (diagnostics_) {
        diagnostics_(display_text(message));
    }
}

void Host::emit(TraceRecord record) {
    record.frame = frame_;
    if (trace_) {
        trace_(record);
    }
}

GaugeHeader* find_placeable_gauge(const Module& module, const std::string& gauge_name,
                                  std::string& error) {
    GaugeHeader* header = nullptr;
    std::string names;
    for (GaugeHeader* g : module.gauges()) {
        const std::string name = g->name != nullptr ? g->name : "";
        names += (names.empty() ? "" : ", ") + ("\"" + name + "\"");
        if (name == gauge_name && header == nullptr) {
            header = g;
        }
    }
    if (header == nullptr) {
        error = module.path() + ": no gauge named \"" + gauge_name + "\" (the module has " +
                (names.empty() ? "none" : names) + ")";
        return nullptr;
    }
    if (header->root_list == nullptr || header->root_list[0] == nullptr ||
        header->root_list[0]->kind != gauge::kind_static_image) {
        error = module.path() + ": gauge \"" + gauge_name + "\" has no static image as its root";
        return nullptr;
    }
    return header;
}

std::string already_placed(const std::string& gauge_name) {
    return "gauge \"" + gauge_name + "\" is already placed; a module serves one instance";
}

bool Host::place(const std::string& module_path, const std::string& gauge_name, int x, int y,
                 int width, int height, std::string& error, size_t window,
                 int32_t install_parameter) {
    auto it = modules_.find(module_path);
    if (it == modules_.end()) {
        // The host writes its services table before any routine runs, even
        // module_init.
        std::unique_ptr<Module> module = Module::load(
            module_path, error,
            [this](Module& loaded) {
                loaded.imports().panel.services = &services;
                if (module_hook_) {
                    module_hook_(loaded);
                }
            },
            load_from_);
        if (!module) {
            return false;
        }
        it = modules_.emplace(module_path, std::move(module)).first;
    }
    Module* module = it->second.get();
    GaugeHeader* header = find_placeable_gauge(*module, gauge_name, error);
    if (header == nullptr) {
        return false;
    }
    if (std::any_of(gauges_.begin(), gauges_.end(),
                    [&](const PlacedGauge& g) { return g.header == header; })) {
        error = already_placed(gauge_name);
        return false;
    }
    gauges_.push_back({.name = gauge_name,
                       .module_name = module_name_of(module_path),
                       .trace_name = {},
                       .module = module,
                       .header = header,
                       .x = x,
                       .y = y,
                       .width = width,
                       .height = height,
                       .window = window,
                       .install_parameter = install_parameter,
                       .alive = false,
                       .elements = {}});
    name_gauges();
    if (!host_drives(*header) && header->query != nullptr) {
        header->query();
    }
    run_lifecycle_start(gauges_.back());
    return true;
}

// Install and initialize. Version-610 gauges run their own routines. For
// version-700 gauges the host calls gauge_callback (2 before install, 6 before
// each update, 12 before kill) and works the gauge's own tree and header map
// itself: their shared routines all act on the module's first gauge.
void Host::run_lifecycle_start(PlacedGauge& g) {
    GaugeHeader* header = g.header;
    const int32_t parameter = g.install_parameter;
    if (host_drives(*header)) {
        if (header->gauge_callback != nullptr) {
            header->gauge_callback(header, gauge::service_pre_install, 0);
        }
        install_tree(g, header->root_list[0], parameter);
        if (header->mouse_map != nullptr) {
            Services::install_mouse_rects(header->mouse_map, header,
                                          root_size(&g - gauges_.data()));
            Services::register_mouse_rects(header->mouse_map, header);
        }
    } else {
        if (header->install != nullptr) {
            header->install(parameter);
        }
        if (header->initialize != nullptr) {
            header->initialize();
        }
    }
    trace_hidden_changes();
}

PlacedGauge* Host::gauge_of_root(const ElementHeader* root) {
    for (PlacedGauge& g : gauges_) {
        if (g.header->root_list != nullptr && g.header->root_list[0] == root) {
            return &g;
        }
    }
    warn("a module called an element service for a tree the host did not place");
    return nullptr;
}

void Host::set_panel_gauges(const std::vector<Placement>& placements) {
    panel_gauges_.clear();
    for (const Placement& p : placements) {
        panel_gauges_.emplace_back(
            p.module_file.empty() ? p.entry.module : module_name_of(p.module_file), p.entry.gauge);
    }
    name_gauges();
}

// The host's naming rule: a gauge is named as in its module's Linkage, and
// as "module!gauge" (lamps!inner) where a gauge of another module with
// the same name is on the panel, placed or listed by the panel file (a
// placeholder counts). Trace records, scenarios and recorded sessions all
// use this name; existing panels of distinct names keep their bare names.
void Host::name_gauges() {
    for (PlacedGauge& g : gauges_) {
        const auto other = [&](const std::string& module, const std::string& gauge) {
            return gauge == g.name && module != g.module_name;
        };
        const bool ambiguous =
            std::any_of(panel_gauges_.begin(), panel_gauges_.end(),
                        [&](const auto& id) { return other(id.first, id.second); }) ||
            std::any_of(gauges_.begin(), gauges_.end(),
                        [&](const PlacedGauge& p) { return other(p.module_name, p.name); });
        g.trace_name = ambiguous ? g.module_name + "!" + g.name : g.name;
    }
}

int Host::find_gauge(const std::string& name) const {
    int found = -1;
    for (size_t i = 0; i < gauges_.size(); ++i) {
        const PlacedGauge& g = gauges_[i];
        if (g.trace_name == name || g.module_name + "!" + g.name == name) {
            return static_cast<int>(i);
        }
        if (g.name == name) {
            if (found >= 0) {
                return -1; // a bare name two modules' gauges share
            }
            found = static_cast<int>(i);
        }
    }
    return found;
}

// Walks the tree in drawing order (an element, then its children), loading
// each element's bitmaps, attaching the root's loaded-image record and
// allocating text buffers of exactly max_chars + 1 bytes.
void Host::install_tree(PlacedGauge& g, ElementHeader* root, int32_t /*parameter*/) {
    kill_tree(g);
    std::set<const ElementHeader*> seen;
    std::function<void(ElementHeader*, const std::string&, int)> visit = [&](ElementHeader* e,
                                                                             const std::string&
                                                                                 path,
                                                                             int depth) {
        if (!seen.insert(e).second) {
            warn(g.trace_name + ": element " + path + " appears twice in the tree; skipped");
            return;
        }
        ElementState& s = elements_[e];
        s = ElementState{};
        s.element = e;
        s.path = path;
        s.depth = depth;
        const uint32_t count =
            e->kind == gauge::kind_icon
                ? std::max<uint32_t>(1, reinterpret_cast<gauge::IconElement*>(e)->image_count)
                : (e->kind == gauge::kind_string ? 0 : 1);
        for (uint32_t k = 0; k < count; ++k) {
            const int32_t id = picture_id(e->image_id, k);
            std::span<const uint8_t> dib = g.module->bitmap(id);
            BitmapInfo info;
            if (!read_bitmap_info(dib, info)) {
                warn(g.trace_name + ": element " + (path.empty() ? "(root)" : path) +
                     ": no usable bitmap resource " + std::to_string(id));
                dib = {};
            }
            s.pictures.push_back(dib);
            s.picture_info.push_back(info);
        }
        switch (e->kind) {
        case gauge::kind_static_image: {
            auto* image = reinterpret_cast<gauge::StaticImageElement*>(e);
            s.loaded = {.flags = 0, .size = {s.picture_info[0].width, s.picture_info[0].height}};
            image->image = &s.loaded;
            break;
        }
        case gauge::kind_needle: {
            auto* needle = reinterpret_cast<gauge::NeedleElement*>(e);
            fill_calibration_angles(*needle);
            bind_token(needle->source.token);
            break;
        }
        case gauge::kind_icon:
            bind_token(reinterpret_cast<gauge::IconElement*>(e)->source.token);
            break;
        case gauge::kind_string: {
            auto* string = reinterpret_cast<gauge::StringElement*>(e);
            s.text_buffer.allocate(string->max_chars + size_t{1});
            string->text = s.text_buffer.data();
            for (const HostVariable& source : string->sources) {
                bind_token(source.token);
            }
            break;
        }
        default:
            break;
        }
        g.elements.push_back(&s);
        std::vector<ElementHeader*> children = children_of(*e);
        for (size_t i = 0; i < children.size(); ++i) {
            visit(children[i], path.empty() ? std::to_string(i) : path + "." + std::to_string(i),
                  depth + 1);
        }
    };
    visit(root, "", 0);
    for (ElementState* s : g.elements) {
        s->traced_hidden = (s->element->draw_flags & gauge::draw_hidden) != 0;
    }
    g.alive = true;
}

// Releases what install acquired; the module's records no longer point at
// host memory.
void Host::kill_tree(PlacedGauge& g) {
    for (ElementState* s : g.elements) {
        ElementHeader* e = s->element;
        if (e->kind == gauge::kind_static_image) {
            reinterpret_cast<gauge::StaticImageElement*>(e)->image = nullptr;
        } else if (e->kind == gauge::kind_string) {
            reinterpret_cast<gauge::StringElement*>(e)->text = nullptr;
        }
        elements_.erase(e);
    }
    g.elements.clear();
    g.alive = false;
}

// Token 0 is no variable: a record bound to it is neither read nor listed
// among the panel's tokens, and keeps the value it has.
void Host::bind_token(uint32_t token) const {
    if (token != 0) {
        tokens_read_.insert(token);
    }
}

void Host::refresh(HostVariable& variable) const {
    if (variable.token == 0) {
        return;
    }
    bind_token(variable.token);
    variable.previous = variable.value;
    if (is_integer_token(variable.token)) {
        variable.value.number = 0.0; // the four bytes above the word are zero
        variable.value.word = tokens_.word(variable.token);
    } else {
        variable.value.number = tokens_.get(variable.token);
    }
}

// The failure action in force for an element: among its records whose key is
// failed, the strongest action (do not draw > zero > freeze).
uint32_t Host::failure_action(const ElementHeader& element) const {
    uint32_t action = gauge::failure_none;
    constexpr int max_records = 64;
    for (int i = 0; element.failures != nullptr && i < max_records && element.failures[i].key != 0;
         ++i) {
        if (failed(element.failures[i].key)) {
            action = std::max(action, element.failures[i].action);
        }
    }
    return action;
}

void Host::update_tree(PlacedGauge& g) {
    for (ElementState* s : g.elements) {
        update_element(g.trace_name, *s);
    }
}

// One element's update: refresh its variables, run its callbacks, and work
// out what it shows. Callbacks always run (the module's own state goes on);
// failures act on what is shown: freeze keeps the last shown value, zero shows
// the value 0 (a string shows nothing), do-not-draw leaves it undrawn.
void Host::update_element(const std::string& gauge_name, ElementState& s) {
    ElementHeader* e = s.element;
    s.failure_action = failure_action(*e);
    const bool freeze = s.failure_action == gauge::failure_freeze && s.updated;
    const bool zero = s.failure_action == gauge::failure_zero;
    switch (e->kind) {
    case gauge::kind_needle: {
        auto* needle = reinterpret_cast<gauge::NeedleElement*>(e);
        refresh(needle->source);
        double value = needle->value_callback != nullptr ? needle->value_callback(&needle->source)
                                                         : variable_number(needle->source);
        if (freeze) {
            break;
        }
        value = zero ? 0.0 : value;
        double angle = calibrated_angle(*needle, value);
        if (s.updated && needle->max_degrees_per_tick > 0) {
            const double limit = needle->max_degrees_per_tick;
            angle = std::clamp(angle, s.angle_deg - limit, s.angle_deg + limit);
        }
        s.value = value;
        s.angle_deg = angle;
        if (!s.updated || value != s.traced_value || angle != s.traced_angle) {
            emit(TraceRecord{.frame = 0, .type = "needle", .fields = {}}
                     .add("gauge", gauge_name)
                     .add("path", s.path)
                     .add("value", value)
                     .add("angle", angle));
            s.traced_value = value;
            s.traced_angle = angle;
        }
        break;
    }
    case gauge::kind_icon: {
        auto* icon = reinterpret_cast<gauge::IconElement*>(e);
        refresh(icon->source);
        double value = icon->value_callback != nullptr ? icon->value_callback(&icon->source)
                                                       : variable_number(icon->source);
        if (freeze) {
            break;
        }
        s.value = zero ? 0.0 : value;
        s.index = icon_picture(*icon, s.value);
        if (s.index != s.traced_index) {
            emit(TraceRecord{.frame = 0, .type = "icon", .fields = {}}
                     .add("gauge", gauge_name)
                     .add("path", s.path)
                     .add("index", int64_t{s.index}));
            s.traced_index = s.index;
        }
        break;
    }
    case gauge::kind_string: {
        auto* string = reinterpret_cast<gauge::StringElement*>(e);
        bool changed = !s.updated;
        for (int i = 0; i < 3; ++i) {
            HostVariable& source = string->sources[i];
            if (source.token == 0) {
                continue; // an empty slot
            }
            refresh(source);
            const double value = string->source_callbacks[i] != nullptr
                                     ? string->source_callbacks[i](&source)
                                     : variable_number(source);
            // Bitwise comparison: a NaN that stays NaN is no change.
            changed = changed || std::memcmp(&value, &string->saved_values[i], sizeof value) != 0;
            string->saved_values[i] = value;
        }
        if (changed && string->text_callback != nullptr && string->text != nullptr) {
            string->text_callback(string->saved_values[0]);
        }
        if (freeze) {
            break;
        }
        // At most max_chars characters are shown, up to the first NUL: a full
        // buffer without a terminator shows its first max_chars.
        s.text = zero || string->text == nullptr
                     ? std::string()
                     : std::string(string->text, strnlen(string->text, string->max_chars));
        if (s.text != s.traced_text || !s.updated) {
            emit(TraceRecord{.frame = 0, .type = "text", .fields = {}}
                     .add("gauge", gauge_name)
                     .add("path", s.path)
                     .add("text", s.text));
            s.traced_text = s.text;
        }
        break;
    }
    default:
        break;
    }
    s.updated = true;
}

// Hidden bits change in callbacks and mouse functions; the trace gets one
// record per change, after the step that made it.
void Host::trace_hidden_changes() {
    for (PlacedGauge& g : gauges_) {
        for (ElementState* s : g.elements) {
            const bool hidden = (s->element->draw_flags & gauge::draw_hidden) != 0;
            if (hidden != s->traced_hidden) {
                emit(TraceRecord{.frame = 0, .type = "hidden", .fields = {}}
                         .add("gauge", g.trace_name)
                         .add("path", s->path)
                         .add("hidden", hidden));
                s->traced_hidden = hidden;
            }
        }
    }
}

void Host::frame() {
    ++frame_;
    tokens_.set(token_tick, tokens_.get(token_tick) + 1.0);
    if (link_ != nullptr) {
        link_->frame(tokens_);
    }
    aircraft_.step();
    for (PlacedGauge& g : gauges_) {
        if (!g.alive) {
            continue;
        }
        GaugeHeader* h = g.header;
        if (host_drives(*h)) {
            if (h->gauge_callback != nullptr) {
                h->gauge_callback(h, gauge::service_pre_update, 0);
            }
            update_tree(g);
        } else {
            if (h->update != nullptr) {
                h->update();
            }
            if (h->generate != nullptr) {
                h->generate(0);
            }
            if (h->draw != nullptr) {
                h->draw();
            }
        }
    }
    // The repeat rule: a repeating rectangle held down fires again at the end
    // of the repeat_delay_frames-th frame it is held and of every frame after
    // (so each repeat sees what the previous one did). The delay is counted
    // in frames, whatever their pace, so a short click is one step; a frame
    // pulled forward to draw the press is not one of them.
    if (held_) {
        if (held_->first_frame_pulled) {
            held_->first_frame_pulled = false;
        } else if ((held_->rect->mouse_flags & gauge::mouse_repeat) &&
                   ++held_->frames_held >= repeat_delay_frames) {
            fire(*held_->rect, held_->point, held_->flags);
        }
        if (held_ && held_->frames_left != hold_until_release && --held_->frames_left <= 0) {
            held_.reset();
        }
    }
    trace_hidden_changes();
    if (frame_observer_) {
        frame_observer_(frame_);
    }
}

void Host::set_failure(uint32_t key, bool is_failed) {
    if (is_failed) {
        failed_keys_.insert(key);
    } else {
        failed_keys_.erase(key);
    }
}

bool Host::step_selected_digit(int direction) {
    const std::optional<uint32_t> event = digit_step_event(selection_, direction);
    if (event) {
        send_event(*event, 0);
    }
    return event.has_value();
}

void Host::send_event(uint32_t event_id, uint32_t argument) {
    emit(TraceRecord{.frame = 0, .type = "event", .fields = {}}
             .add("id", int64_t{event_id})
             .add("arg", int64_t{argument}));
    if (link_ != nullptr) {
        link_->event(event_id, argument, tokens_, [&] { aircraft_.apply(event_id, argument); });
    } else {
        aircraft_.apply(event_id, argument);
    }
}

// The rectangle under a point: among the registered child rectangles that
// contain it, the last listed one. Used for hovering and clicking alike.
// Elsewhere on the gauge the parent record's cursor and help id apply (a map
// of only a parent gives the gauge a tooltip and nothing to click).
MouseHit Host::hit(size_t index, int32_t x, int32_t y) const {
    MouseHit result;
    const gauge::PixelPoint size = root_size(index);
    for (const MouseMap* m : mouse_maps(index)) {
        if (m->map[0].kind == gauge::mouse_parent && x >= 0 && y >= 0 && x < size.x && y < size.y) {
            result = {.rect = nullptr, .cursor = m->map[0].cursor, .help_id = m->map[0].help_id};
        }
        for (const MouseRect* r : child_rects(m->map)) {
            if (x >= r->x && y >= r->y && x < r->x + r->w && y < r->y + r->h) {
                result = {.rect = r, .cursor = r->cursor, .help_id = r->help_id};
            }
        }
    }
    return result;
}

// A click goes to the rectangle under the point when its mouse flags accept
// the button; otherwise nothing happens.
void Host::click(size_t index, int32_t x, int32_t y, MouseButton button, int hold_frames,
                 bool first_frame_pulled) {
    held_.reset();
    if (index >= gauges_.size() || !gauges_[index].alive) {
        return;
    }
    const MouseHit under = hit(index, x, y);
    const uint32_t flags =
        button == MouseButton::left ? uint32_t{gauge::mouse_left_single} : mouse_right_single;
    if (under.rect == nullptr || (under.rect->mouse_flags & flags) == 0) {
        return;
    }
    fire(*under.rect, {x, y}, flags);
    if (hold_frames > 0 || hold_frames == hold_until_release) {
        held_ = Held{.header = gauges_[index].header,
                     .rect = under.rect,
                     .point = {x, y},
                     .flags = flags,
                     .frames_left = hold_frames,
                     .frames_held = 0,
                     .first_frame_pulled = first_frame_pulled};
    }
}

// The rectangle's event goes first, sent by the host, then its mouse function.
void Host::fire(const MouseRect& rect, gauge::PixelPoint point, uint32_t flags) {
    if (rect.event_id != 0) {
        send_event(rect.event_id, 0);
    }
    if (rect.mouse_function != nullptr) {
        gauge::PixelPoint where = point;
        rect.mouse_function(&where, flags | (rect.mouse_flags & gauge::mouse_repeat));
    }
    trace_hidden_changes();
}

// A button held on the gauge is let go first, whether or not its kill
// unregisters its map: nothing fires into a killed gauge.
void Host::kill(size_t index) {
    if (index >= gauges_.size() || !gauges_[index].alive) {
        return;
    }
    PlacedGauge& g = gauges_[index];
    GaugeHeader* h = g.header;
    if (held_ && held_->header == h) {
        held_.reset();
    }
    if (host_drives(*h)) {
        if (h->gauge_callback != nullptr) {
            h->gauge_callback(h, gauge::service_pre_kill, 0);
        }
        if (h->mouse_map != nullptr) {
            Services::unregister_mouse_rects(h->mouse_map, h);
        }
        kill_tree(g);
    } else if (h->kill != nullptr) {
        h->kill();
    }
    g.alive = false;
}

void Host::reinitialize(size_t index) {
    if (index >= gauges_.size()) {
        return;
    }
    kill(index);
    run_lifecycle_start(gauges_[index]);
}

void Host::move_gauge(size_t index, int x, int y, int width, int height, size_t window) {
    PlacedGauge& g = gauges_.at(index);
    g.x = x;
    g.y = y;
    g.width = width;
    g.height = height;
    g.window = window;
}

void Host::remove_gauge(size_t index) {
    held_.reset();
    drop_gauge(index);
    name_gauges();
}

// Kills gauge `index` as at shut-down (and what its kill routine left
// installed), forgets its mouse maps and takes it off the panel.
void Host::drop_gauge(size_t index) {
    kill(index);
    PlacedGauge& g = gauges_.at(index);
    kill_tree(g);
    std::erase_if(mouse_maps_, [&](const MouseMap& m) { return m.header == g.header; });
    gauges_.erase(gauges_.begin() + static_cast<std::ptrdiff_t>(index));
}

const ElementState* Host::element(size_t index, const std::string& path) const {
    if (index >= gauges_.size()) {
        return nullptr;
    }
    for (const ElementState* s : gauges_[index].elements) {
        if (s->path == path) {
            return s;
        }
    }
    return nullptr;
}

gauge::PixelPoint Host::root_size(size_t index) const {
    const ElementState* root = element(index, "");
    return root != nullptr ? root->loaded.size : gauge::PixelPoint{0, 0};
}

// Without a size on the panel a gauge is size_x_mm pixels wide (one pixel a
// millimetre) and as high as the root bitmap's aspect gives.
gauge::PixelPoint shown_size(const gauge::GaugeHeader& header, gauge::PixelPoint root, int width,
                             int height) {
    if (width <= 0) {
        width = static_cast<int>(header.size_x_mm);
    }
    if (width <= 0) {
        width = root.x;
    }
    if (height <= 0) {
        height = root.x > 0 ? static_cast<int>(std::lround(double(width) * root.y / root.x)) : 0;
    }
    return {width, height};
}

gauge::PixelPoint Host::screen_size(size_t index) const {
    const PlacedGauge& g = gauges_[index];
    return shown_size(*g.header, root_size(index), g.width, g.height);
}

// A placeholder is as large as its panel line says; without a size it is a
// 64-unit square (with a width only, as high as it is wide).
Placeholder placeholder_of(const PanelEntry& entry, std::string why) {
    constexpr int default_size = 64;
    const int width = entry.width > 0 ? entry.width : default_size;
    return {.label = entry.module.empty() ? entry.gauge : entry.module + "!" + entry.gauge,
            .why = std::move(why),
            .window = entry.window,
            .x = entry.x,
            .y = entry.y,
            .width = width,
            .height = entry.height > 0 ? entry.height : width,
            .drawn = entry.problem.empty(),
            .line = entry.line};
}

void Host::add_placeholder(const PanelEntry& entry, std::string why) {
    placeholders_.push_back(placeholder_of(entry, std::move(why)));
}

// A window's coordinate space, in which its gauges are placed one unit to a
// pixel: size_mm=W,H when the window gives it; else the background bitmap's
// size; else as far as its gauges and placeholders reach from its origin,
// plus a 16-unit margin. size_mm with a width only takes its height from the
// bitmap's aspect, or from the gauges. The background is scaled to the size.
// A window is at most most_window_size each way: what lies beyond is not drawn.
gauge::PixelPoint Host::window_size(size_t w) const {
    const gauge::PixelPoint size = natural_window_size(w);
    return {std::min(size.x, most_window_size), std::min(size.y, most_window_size)};
}

gauge::PixelPoint Host::natural_window_size(size_t w) const {
    constexpr int margin = 16;
    const PanelWindow* window = w < windows_.size() ? &windows_[w] : nullptr;
    const bool bitmap = window != nullptr && window->background_width > 0;
    if (window != nullptr && window->size_x > 0 && window->size_y > 0) {
        return {window->size_x, window->size_y};
    }
    if (window != nullptr && window->size_x > 0 && bitmap) {
        return {window->size_x,
                static_cast<int>(std::lround(double(window->size_x) * window->background_height /
                                             window->background_width))};
    }
    if (bitmap && window->size_x == 0) {
        return {window->background_width, window->background_height};
    }
    gauge::PixelPoint extent{0, 0};
    for (size_t i = 0; i < gauges_.size(); ++i) {
        const gauge::PixelPoint screen = screen_size(i);
        if (gauges_[i].window != w || screen.x <= 0 || screen.y <= 0) {
            continue; // another window's, or killed: nothing to draw
        }
        extent.x = std::max(extent.x, gauges_[i].x + screen.x);
        extent.y = std::max(extent.y, gauges_[i].y + screen.y);
    }
    for (const std::vector<Placeholder>* list : {&placeholders_, &yet_to_place_}) {
        for (const Placeholder& p : *list) {
            if (p.window == w && p.drawn) {
                extent.x = std::max(extent.x, p.x + p.width);
                extent.y = std::max(extent.y, p.y + p.height);
            }
        }
    }
    extent = {extent.x + margin, extent.y + margin};
    return window != nullptr && window->size_x > 0 ? gauge::PixelPoint{window->size_x, extent.y}
                                                   : extent;
}

size_t Host::unload_module(const std::string& module_path) {
    const auto it = modules_.find(module_path);
    if (it == modules_.end()) {
        return 0;
    }
    size_t removed = 0;
    for (size_t i = gauges_.size(); i-- > 0;) {
        if (gauges_[i].module == it->second.get()) {
            drop_gauge(i);
            ++removed;
        }
    }
    modules_.erase(it);
    name_gauges();
    return removed;
}

void Host::move_in_order(size_t from, size_t to) {
    if (from < gauges_.size() && to < gauges_.size()) {
        const auto first = gauges_.begin();
        if (from < to) {
            std::rotate(first + from, first + from + 1, first + to + 1);
        } else {
            std::rotate(first + to, first + from, first + from + 1);
        }
    }
}

void Host::remove_placeholder(int line) {
    std::erase_if(placeholders_, [line](const Placeholder& p) { return p.line == line; });
}

std::vector<const MouseMap*> Host::mouse_maps(size_t index) const {
    std::vector<const MouseMap*> maps;
    if (index >= gauges_.size()) {
        return maps;
    }
    for (const MouseMap& m : mouse_maps_) {
        if (m.header == gauges_[index].header && m.registered) {
            maps.push_back(&m);
        }
    }
    return maps;
}

// The first entry of the string's highlight list whose id is the current
// selection; the list ends at id 0. Selection 0 highlights nothing.
std::pair<int32_t, int32_t> Host::highlight(const ElementState& s) const {
    if (s.element->kind != gauge::kind_string || selection_ == 0) {
        return {-1, -1};
    }
    const auto* string = reinterpret_cast<const gauge::StringElement*>(s.element);
    constexpr int max_entries = 64;
    for (int i = 0; string->highlights != nullptr && i < max_entries &&
                    string->highlights[i].selection_id != 0;
         ++i) {
        if (string->highlights[i].selection_id == selection_) {
            return {string->highlights[i].first, string->highlights[i].last};
        }
    }
    return {-1, -1};
}

TraceRecord Host::state_record(size_t index, const ElementState& s) const {
    const ElementHeader* e = s.element;
    TraceRecord record{.frame = frame_, .type = "state", .fields = {}};
    record.fields.reserve(9); // the most any kind has: made at once, not grown
    record.add("gauge", gauges_[index].trace_name)
        .add("path", s.path)
        .add("kind", std::string(gauge::kind_name(e->kind)))
        .add("draw_flags", int64_t{e->draw_flags})
        .add("hidden", (e->draw_flags & gauge::draw_hidden) != 0)
        .add("failure", int64_t{s.failure_action});
    switch (e->kind) {
    case gauge::kind_string: {
        const auto [first, last] = highlight(s);
        record.add("text", s.text)
            .add("highlight_first", int64_t{first})
            .add("highlight_last", int64_t{last});
        break;
    }
    case gauge::kind_needle:
        record.add("value", s.value).add("angle", s.angle_deg);
        break;
    case gauge::kind_icon:
        record.add("index", int64_t{s.index});
        break;
    default:
        break;
    }
    return record;
}

} // namespace host

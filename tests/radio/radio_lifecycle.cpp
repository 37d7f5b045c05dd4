// A radio as a host sees it: in what order its lifecycle routines call the
// host's services and the registry (the preset's load and save), and its
// buttons from the moment the map is registered.
#include "tests/radio/radio_lifecycle.h"

#include "host/core/module.h"
#include "platform/host_hooks.h"

#include <gtest/gtest.h>

#include <string>

namespace radio_test {

namespace {

using namespace gauge;

std::string calls;
LoadedImage face = {.flags = 0, .size = {154, 163}};
MouseRect* registered_map = nullptr;

void log_call(const std::string& text) {
    calls += text + " ";
}

// A services table that records the lifecycle's calls; install gives the
// root its loaded bitmap as the host would.
PanelServices recording = {
    .unused_low = {},
    .query_elements = [](ElementHeader*) { log_call("query"); },
    .install_elements =
        [](ElementHeader* root, int32_t) {
            reinterpret_cast<StaticImageElement*>(root)->image = &face;
            log_call("install");
        },
    .initialize_elements = [](ElementHeader*) { log_call("initialize"); },
    .update_elements = [](ElementHeader*) { log_call("update"); },
    .generate_elements = [](ElementHeader*, int32_t) { log_call("generate"); },
    .draw_elements = [](ElementHeader*) { log_call("draw"); },
    .unused_78 = nullptr,
    .kill_elements = [](ElementHeader*) { log_call("kill"); },
    .install_mouse_rects = [](MouseRect*, GaugeHeader*, PixelPoint) { log_call("install_mouse"); },
    .register_mouse_rects =
        [](MouseRect* map, GaugeHeader*) {
            registered_map = map;
            log_call("register");
        },
    .unregister_mouse_rects = [](MouseRect*, GaugeHeader*) { log_call("unregister"); },
    .unused_8c = nullptr,
    .trigger_event = [](uint32_t, uint32_t) { log_call("event"); },
    .unused_94 = nullptr,
    .initialize_variable =
        [](HostVariable* v) { log_call("bind(" + std::to_string(v->token) + ")"); },
    .unused_9c = nullptr,
    .lookup_variable =
        [](HostVariable* v) { log_call("lookup(" + std::to_string(v->token) + ")"); },
};

void log_registry(const platform::RegistryRecord& record, void*) {
    static const char* const ops[] = {"create", "open", "query", "set", "close"};
    log_call(std::string("reg_") + ops[static_cast<int>(record.op)]);
}

} // namespace

void check_lifecycle(const Radio& radio) {
    platform::registry_use_memory();
    platform::set_registry_observer(log_registry, nullptr);
    std::string error;
    auto module = host::Module::load(radio.path, error);
    ASSERT_TRUE(module) << error;
    module->imports().panel.services = &recording;
    ASSERT_EQ(module->gauges().size(), 1u);
    GaugeHeader* gauge = module->gauges()[0];

    calls.clear();
    gauge->query();
    gauge->install(0);
    EXPECT_EQ(calls, "query install install_mouse register ") << radio.path;
    // Every button works as soon as the map is registered: the preset
    // record is there before the first initialize.
    ASSERT_NE(registered_map, nullptr);
    for (MouseRect* rect = registered_map; rect->kind != mouse_list_end; ++rect) {
        if (rect->mouse_function != nullptr) {
            PixelPoint point = {rect->x, rect->y};
            EXPECT_EQ(rect->mouse_function(&point, rect->mouse_flags), 1) << radio.path;
        }
    }
    calls.clear();
    gauge->initialize();
    EXPECT_EQ(calls, radio.initialize) << radio.path;
    calls.clear();
    gauge->update();
    EXPECT_EQ(calls, radio.update) << radio.path;
    calls.clear();
    gauge->kill();
    EXPECT_EQ(calls, radio.kill) << radio.path;
    module->imports().panel.services = nullptr;
    platform::set_registry_observer(nullptr, nullptr);
}

} // namespace radio_test

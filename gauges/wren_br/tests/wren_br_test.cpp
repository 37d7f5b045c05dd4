// The BRK gauge as a host sees it: which services its routines and its
// needle callback call, in what order.
#include "host/core/module.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using namespace gauge;

std::string calls;
std::map<uint32_t, double> token_values;

void log_call(const std::string& text) {
    calls += text + " ";
}

// A services table that records every call and gives variables the values
// of `token_values`.
PanelServices recording = {
    .unused_low = {},
    .query_elements = [](ElementHeader*) { log_call("query"); },
    .install_elements = [](ElementHeader*,
                           int32_t p) { log_call("install(" + std::to_string(p) + ")"); },
    .initialize_elements = [](ElementHeader*) { log_call("initialize"); },
    .update_elements = [](ElementHeader*) { log_call("update"); },
    .generate_elements = [](ElementHeader*, int32_t) { log_call("generate"); },
    .draw_elements = [](ElementHeader*) { log_call("draw"); },
    .unused_78 = nullptr,
    .kill_elements = [](ElementHeader*) { log_call("kill"); },
    .install_mouse_rects = [](MouseRect*, GaugeHeader*, PixelPoint) { log_call("install_mouse"); },
    .register_mouse_rects = [](MouseRect*, GaugeHeader*) { log_call("register"); },
    .unregister_mouse_rects = [](MouseRect*, GaugeHeader*) { log_call("unregister"); },
    .unused_8c = nullptr,
    .trigger_event =
        [](uint32_t id, uint32_t arg) {
            log_call("event(" + std::to_string(id) + "," + std::to_string(arg) + ")");
        },
    .unused_94 = nullptr,
    .initialize_variable =
        [](HostVariable* v) {
            v->value.number = token_values[v->token];
            log_call("bind(" + std::to_string(v->token) + ")");
        },
    .unused_9c = nullptr,
    .lookup_variable =
        [](HostVariable* v) {
            v->value.number = token_values[v->token];
            log_call("lookup(" + std::to_string(v->token) + ")");
        },
};

TEST(WrenBr, InstallBindsTheModelsVariablesAndTheCallbackLooksThemUp) {
    std::string error;
    auto module = host::Module::load(WREN_BR_MODULE, error);
    ASSERT_TRUE(module) << error;
    module->imports().panel.services = &recording;
    ASSERT_EQ(module->gauges().size(), 1u);
    GaugeHeader* brk = module->gauges()[0];
    EXPECT_STREQ(brk->name, "BRK");

    // No mouse map anywhere in the lifecycle; install binds outside air first.
    calls.clear();
    brk->query();
    brk->install(3);
    brk->initialize();
    brk->update();
    brk->generate(0);
    brk->draw();
    brk->kill();
    EXPECT_EQ(calls, "query install(3) bind(341) bind(60) bind(61) bind(331) bind(323) initialize "
                     "update generate draw kill ");

    // The needle's callback looks on ground up first and returns whole degrees.
    auto* needle = reinterpret_cast<NeedleElement*>(brk->root_list[0]->children[0]);
    token_values = {{60, 1.0}, {61, 200.0}, {331, 16384.0}, {323, 0.0}, {341, 15.0}};
    needle->source.value.number = 16384.0;
    calls.clear();
    double degrees = 0.0;
    for (int call = 0; call < 10; ++call) {
        degrees = needle->value_callback(&needle->source);
    }
    EXPECT_EQ(calls.substr(0, calls.find("lookup(60)", 1)),
              "lookup(60) lookup(341) lookup(61) lookup(331) lookup(323) ");
    EXPECT_EQ(degrees, 1.0) << "ten calls braking at 200 kt: one degree";

    // A kill and a new install go on from the last temperature.
    brk->kill();
    brk->install(3);
    EXPECT_EQ(needle->value_callback(&needle->source), 1.0);
    module->imports().panel.services = nullptr;
}

} // namespace

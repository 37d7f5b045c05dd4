// A services table that records every call the standard lifecycle bodies
// make, and a run of a gauge's seven routines against it.
#include "tests/host/lifecycle_calls.h"

#include "host/core/module.h"

#include <gtest/gtest.h>

namespace lifecycle_test {

namespace {

using namespace gauge;

// Swaps a loaded module's panel services for stubs that append their name and arguments to one
// shared string, then takes a gauge from query to kill and returns that string for exact
// comparison. The stubs do no other work, except that install gives the root an image. The string
// is shared by every run, so runs must not overlap.
std::string calls;
// Has static storage because elements keep a pointer to it after the install stub returns.
LoadedImage fake_image{.flags = 0, .size = {20, 10}};

void log_call(const std::string& text) {
    calls += text + " ";
}
// Follows the root's pointer back to its gauge, so the log shows whose tree was passed in.
std::string name_of(ElementHeader* root) {
    return root->gauge->name;
}

// A services table that records every call.
PanelServices recording = {
    .unused_low = {},
    .query_elements = [](ElementHeader* r) { log_call("query(" + name_of(r) + ")"); },
    .install_elements =
        [](ElementHeader* r, int32_t p) {
            // The cast holds only for a gauge whose root is a static image element.
            reinterpret_cast<StaticImageElement*>(r)->image = &fake_image;
            log_call("install(" + name_of(r) + "," + std::to_string(p) + ")");
        },
    .initialize_elements = [](ElementHeader* r) { log_call("initialize(" + name_of(r) + ")"); },
    .update_elements = [](ElementHeader* r) { log_call("update(" + name_of(r) + ")"); },
    .generate_elements =
        [](ElementHeader* r, int32_t phase) {
            log_call("generate(" + name_of(r) + "," + std::to_string(phase) + ")");
        },
    .draw_elements = [](ElementHeader* r) { log_call("draw(" + name_of(r) + ")"); },
    .unused_78 = nullptr,
    .kill_elements = [](ElementHeader* r) { log_call("kill(" + name_of(r) + ")"); },
    .install_mouse_rects =
        [](MouseRect* map, GaugeHeader* h, PixelPoint size) {
            // Reads the second map entry, so a map needs at least two.
            log_call(std::string("install_mouse(") + h->name + "," + std::to_string(map[1].w) +
                     "," + std::to_string(size.x) + "x" + std::to_string(size.y) + ")");
        },
    .register_mouse_rects =
        [](MouseRect*, GaugeHeader* h) { log_call(std::string("register(") + h->name + ")"); },
    .unregister_mouse_rects =
        [](MouseRect*, GaugeHeader* h) { log_call(std::string("unregister(") + h->name + ")"); },
    .unused_8c = nullptr,
    .trigger_event = [](uint32_t, uint32_t) { log_call("event"); },
    .unused_94 = nullptr,
    .initialize_variable = [](HostVariable*) { log_call("initialize_variable"); },
    .unused_9c = nullptr,
    .lookup_variable = [](HostVariable*) { log_call("lookup_variable"); },
};

} // namespace

std::string run_lifecycle(const char* module_path, const char* gauge_name) {
    std::string error;
    auto module = host::Module::load(module_path, error);
    EXPECT_TRUE(module) << error;
    // The check above doesn't end the function, so a failed load has to stop here before the
    // pointer is used.
    if (!module) {
        return {};
    }
    // Has to be set before the first routine runs, since the routines reach the stubs through this
    // pointer.
    module->imports().panel.services = &recording;
    calls.clear();
    for (GaugeHeader* h : module->gauges()) {
        // Compares the text of the names; if none matches, the result is an empty string.
        if (std::string(h->name) == gauge_name) {
            h->query();
            // The 7 here and the 1 given to generate reappear in the log, which shows that both
            // arguments are passed on unchanged.
            h->install(7);
            h->initialize();
            h->update();
            h->generate(1);
            h->draw();
            h->kill();
        }
    }
    // Done while the module is still held, because the import table belongs to it.
    module->imports().panel.services = nullptr;
    return calls;
}

} // namespace lifecycle_test

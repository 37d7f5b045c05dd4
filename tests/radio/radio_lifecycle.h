// The radios' lifecycle as the host calls it, checked for one radio module by
// its own test: the calls each routine makes, and every button working from
// the moment the mouse map is registered.
#pragma once

namespace radio_test {

// One radio module and the calls it makes, each a space-terminated list of
// "query", "install", "bind(TOKEN)", "lookup(TOKEN)", "reg_OP", ...
struct Radio {
    const char* path;
    const char* initialize; // from initialize on
    const char* update;
    const char* kill;
};

// Loads the module, runs its one gauge's lifecycle against a recording
// services table and the registry stand-in in memory, and checks each step's
// calls (GoogleTest expectations, naming the module).
void check_lifecycle(const Radio& radio);

} // namespace radio_test

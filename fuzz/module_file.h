// The module file a module fuzz target loads: module_fuzz.cpp is compiled
// once, and each module's target links a generated definition of this name.
#pragma once

extern const char* const fuzz_module_file;

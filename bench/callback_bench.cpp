// Every callback and mouse function of every module on the demo panel, one
// call each iteration, against an empty function of the same signature
// called the same way (through a pointer the compiler cannot see through),
// measured right after it. The callbacks are found through the host: each
// element's value, source and text callbacks, a version-700 gauge's
// gauge_callback (its pre-update service), and each child rectangle of the
// gauge's registered mouse maps. Names: "module!gauge element PATH what"
// and "module!gauge mouse MAP.RECT", where PATH is "root" or the element's
// child indexes and RECT the record's index in its map.
#include "bench/support.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <iostream>
#include <string>
#include <type_traits>

namespace {

using gauge::GaugeCallback;
using gauge::MouseFunction;
using gauge::TextCallback;
using gauge::ValueCallback;

// The baselines: an empty function of each signature a module hands the host.
double GAUGE_CALL empty_value(gauge::HostVariable*) {
    return 0.0;
}
double GAUGE_CALL empty_text(double) {
    return 0.0;
}
int32_t GAUGE_CALL empty_mouse(gauge::PixelPoint*, uint32_t) {
    return 0;
}
void GAUGE_CALL empty_gauge_callback(gauge::GaugeHeader*, int32_t, uint32_t) {}

// How many callbacks and mouse functions are registered so far.
size_t benchmark_count = 0;

// Registers `name` calling `function` and "name [empty]" calling `empty`,
// each through a volatile pointer, with the same arguments.
template <typename Function, typename... Args>
void add_pair(const std::string& name, Function function, Function empty, Args... args) {
    const auto measure = [args...](Function f) {
        return [f, args...](benchmark::State& state) mutable {
            Function volatile target = f;
            for (auto _ : state) {
                if constexpr (std::is_void_v<decltype(f(args...))>) {
                    target(args...);
                } else {
                    benchmark::DoNotOptimize(target(args...));
                }
            }
        };
    };
    const std::string baseline = name + " [empty]";
    ++benchmark_count;
    benchmark::RegisterBenchmark(name.c_str(), measure(function));
    benchmark::RegisterBenchmark(baseline.c_str(), measure(empty));
    bench::add_ratio(name, baseline);
}

// Every callback of every element and every gauge_callback of gauge `g`.
void add_element_callbacks(const std::string& label, const host::PlacedGauge& g) {
    if (g.header->version == gauge::gauge_version_700 && g.header->gauge_callback != nullptr) {
        add_pair<GaugeCallback>(label + " gauge_callback", g.header->gauge_callback,
                                empty_gauge_callback, g.header, int32_t{gauge::service_pre_update},
                                uint32_t{0});
    }
    for (const host::ElementState* s : g.elements) {
        const std::string where = label + " element " + (s->path.empty() ? "root" : s->path);
        gauge::ElementHeader* e = s->element;
        if (e->kind == gauge::kind_needle) {
            auto* needle = reinterpret_cast<gauge::NeedleElement*>(e);
            if (needle->value_callback != nullptr) {
                add_pair<ValueCallback>(where + " value", needle->value_callback, empty_value,
                                        &needle->source);
            }
        } else if (e->kind == gauge::kind_icon) {
            auto* icon = reinterpret_cast<gauge::IconElement*>(e);
            if (icon->value_callback != nullptr) {
                add_pair<ValueCallback>(where + " value", icon->value_callback, empty_value,
                                        &icon->source);
            }
        } else if (e->kind == gauge::kind_string) {
            auto* string = reinterpret_cast<gauge::StringElement*>(e);
            for (int i = 0; i < 3; ++i) {
                if (string->source_callbacks[i] != nullptr) {
                    add_pair<ValueCallback>(where + " source" + std::to_string(i),
                                            string->source_callbacks[i], empty_value,
                                            &string->sources[i]);
                }
            }
            if (string->text_callback != nullptr) {
                add_pair<TextCallback>(where + " text", string->text_callback, empty_text,
                                       string->saved_values[0]);
            }
        }
    }
}

// The points the mouse functions are called with, one per rectangle.
std::deque<gauge::PixelPoint> mouse_points;

// Every child rectangle with a mouse function in gauge `index`'s registered
// maps, called at the rectangle's centre with a button it accepts.
void add_mouse_functions(const std::string& label, const host::Host& host, size_t index) {
    size_t map_index = 0;
    for (const host::MouseMap* m : host.mouse_maps(index)) {
        for (size_t r = 0; m->map[r].kind != gauge::mouse_list_end; ++r) {
            const gauge::MouseRect& rect = m->map[r];
            if (rect.kind != gauge::mouse_child || rect.mouse_function == nullptr) {
                continue;
            }
            gauge::PixelPoint& point =
                mouse_points.emplace_back(rect.x + rect.w / 2, rect.y + rect.h / 2);
            const uint32_t button = (rect.mouse_flags & gauge::mouse_left_single) != 0
                                        ? uint32_t{gauge::mouse_left_single}
                                        : host::mouse_right_single;
            add_pair<MouseFunction>(label + " mouse " + std::to_string(map_index) + "." +
                                        std::to_string(r),
                                    rect.mouse_function, empty_mouse, &point,
                                    button | (rect.mouse_flags & gauge::mouse_repeat));
        }
        ++map_index;
    }
}

} // namespace

int main(int argc, char** argv) {
    // The panel lives as long as the program: the benchmarks call into it.
    static bench::DemoPanel demo;
    const host::Host& host = demo.host;
    for (size_t i = 0; i < host.gauges().size(); ++i) {
        const host::PlacedGauge& g = host.gauges()[i];
        const std::string label = g.module_name + "!" + g.name;
        const size_t before = benchmark_count;
        add_element_callbacks(label, g);
        add_mouse_functions(label, host, i);
        if (benchmark_count == before) {
            std::cout << label << ": no callbacks or mouse functions\n";
        }
    }
    return bench::run_benchmarks(argc, argv);
}

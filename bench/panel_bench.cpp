// The cost of one frame of the demo panel, taken apart:
//   RenderedFrame   the host's frame (callbacks, engine) and the panel drawn
//   DrawPanel       the panel drawn alone: every element, text, needles,
//                   each gauge through its own image and scaled into place
//   CompositeOnly   the same frame's bitmaps blitted straight onto the panel,
//                   no callbacks, no text: the floor the renderer adds to
#include "host/core/host.h"
#include "host/core/scenario.h"
#include "host/render/dib.h"
#include "host/render/panel_image.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>

namespace {

// The demo panel mid-flight: gear down, the ADF tuned, its hundreds selected.
struct DemoPanel {
    host::Host host{nullptr, nullptr};
    host::ScenarioRunner runner{host,
                                {.module_search = {MODULE_DIR},
                                 .registry_deny = nullptr,
                                 .registry_delete = nullptr,
                                 .sound_fail = nullptr}};
    render::PictureCache cache;

    DemoPanel() {
        std::string error;
        std::istringstream script("set 331 16384\nset 16 0x379\nselect 19\nframe 2\n");
        if (!runner.load_panel(DEMO_PANEL, error) || !runner.run(script, "setup", error)) {
            std::cerr << "panel_bench: " << error << "\n";
            std::exit(1);
        }
    }
};

void RenderedFrame(benchmark::State& state) {
    DemoPanel demo;
    for (auto _ : state) {
        demo.host.frame();
        benchmark::DoNotOptimize(render::draw_panel(demo.host, demo.cache));
    }
}
BENCHMARK(RenderedFrame)->Unit(benchmark::kMicrosecond);

void DrawPanel(benchmark::State& state) {
    DemoPanel demo;
    for (auto _ : state) {
        benchmark::DoNotOptimize(render::draw_panel(demo.host, demo.cache));
    }
}
BENCHMARK(DrawPanel)->Unit(benchmark::kMicrosecond);

// Every drawn element's decoded picture at its panel place, unscaled and
// unturned, onto the panel's ground.
void CompositeOnly(benchmark::State& state) {
    DemoPanel demo;
    const host::Host& host = demo.host;
    const gauge::PixelPoint size = render::panel_size(host);
    for (auto _ : state) {
        render::Surface panel = render::make_surface(size.x, size.y);
        const render::Context cr = render::make_context(panel.get());
        cairo_set_source_rgb(cr.get(), 0.2, 0.2, 0.2);
        cairo_paint(cr.get());
        for (const host::PlacedGauge& g : host.gauges()) {
            for (const host::ElementState* s : g.elements) {
                const size_t k = s->element->kind == gauge::kind_icon ? size_t(s->index) : 0;
                if (!render::element_drawn(*s) || k >= s->pictures.size()) {
                    continue;
                }
                cairo_surface_t* picture = demo.cache.get(
                    s->pictures[k], render::black_is_transparent(s->element->draw_flags));
                if (picture != nullptr) {
                    render::draw_bitmap(cr.get(), picture, g.x + s->element->position.x,
                                        g.y + s->element->position.y);
                }
            }
        }
        benchmark::DoNotOptimize(panel);
    }
}
BENCHMARK(CompositeOnly)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

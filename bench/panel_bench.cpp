// The cost of one frame of the demo panel, taken apart:
//   LogicFrame        the host's frame alone: token tick, aircraft model,
//                     update, generate and draw of every gauge; no pixels
//   LogicFrameTraced  the same with the trace sink `gaugehost run` attaches
//                     (scenario runner and JSON lines, written to /dev/null)
//   RenderedFrame     the host's frame and the panel drawn
//   MovingFrame       the same, every frame on another aircraft: the tokens
//                     the gauges read switch between the panel's state and
//                     the one the demo flight ends in, so every gauge whose
//                     readings differ (the ADF, COM and NAV2 readouts and the
//                     brake dial's needle) is drawn again where it changed
//   DrawPanel         the panel drawn alone: every element, text, needles,
//                     each gauge placed at its size on screen
//   CompositeOnly     the same frame's bitmaps blitted straight onto the panel,
//                     no callbacks, no text: the floor the renderer adds to
#include "bench/support.h"
#include "host/render/dib.h"
#include "host/render/panel_image.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

void LogicFrame(benchmark::State& state) {
    bench::DemoPanel demo;
    for (auto _ : state) {
        demo.host.frame();
    }
}
BENCHMARK(LogicFrame)->Unit(benchmark::kMicrosecond);

void LogicFrameTraced(benchmark::State& state) {
    std::ofstream trace("/dev/null");
    bench::DemoPanel demo(&trace);
    for (auto _ : state) {
        demo.host.frame();
    }
}
BENCHMARK(LogicFrameTraced)->Unit(benchmark::kMicrosecond);

void RenderedFrame(benchmark::State& state) {
    bench::DemoPanel demo;
    render::PictureCache cache;
    for (auto _ : state) {
        demo.host.frame();
        benchmark::DoNotOptimize(render::draw_panel(demo.host, cache));
    }
}
BENCHMARK(RenderedFrame)->Unit(benchmark::kMicrosecond);

// Each token the panel reads with its value now.
std::vector<std::pair<uint32_t, double>> read_tokens(host::Host& host) {
    std::vector<std::pair<uint32_t, double>> values;
    for (uint32_t token : host.tokens_read()) {
        values.emplace_back(token, host.tokens().get(token));
    }
    return values;
}

void MovingFrame(benchmark::State& state) {
    bench::DemoPanel demo;
    render::PictureCache cache;
    const auto start = read_tokens(demo.host);
    // The demo flight on the panel loaded, without its expectations (no trace
    // is kept here).
    std::ifstream file(DEMO_FLIGHT);
    std::string line, flight;
    while (std::getline(file, line)) {
        if (!line.starts_with("expect") && !line.starts_with("panel")) {
            flight += line + "\n";
        }
    }
    std::istringstream script(flight);
    std::string error;
    if (!demo.own_runner.run(script, "demo flight", error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const auto end = read_tokens(demo.host);
    bool at_end = false;
    for (auto _ : state) {
        for (const auto& [token, value] : at_end ? start : end) {
            demo.host.tokens().set(token, value);
        }
        at_end = !at_end;
        demo.host.frame();
        benchmark::DoNotOptimize(render::draw_panel(demo.host, cache));
    }
}
BENCHMARK(MovingFrame)->Unit(benchmark::kMicrosecond);

// Every drawn element's decoded picture at its panel place, unscaled and
// unturned, onto the panel's ground.
void CompositeOnly(benchmark::State& state) {
    bench::DemoPanel demo;
    render::PictureCache cache;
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
                cairo_surface_t* picture =
                    cache.get(s->pictures[k], render::black_is_transparent(s->element->draw_flags));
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

void DrawPanel(benchmark::State& state) {
    bench::DemoPanel demo;
    render::PictureCache cache;
    for (auto _ : state) {
        benchmark::DoNotOptimize(render::draw_panel(demo.host, cache));
    }
}
BENCHMARK(DrawPanel)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    bench::add_aim_us("LogicFrame", 10.0);
    bench::add_aim_us("LogicFrameTraced", 10.0);
    bench::add_ratio("RenderedFrame", "CompositeOnly", 1.5);
    bench::add_ratio("MovingFrame", "CompositeOnly", 1.5);
    bench::add_ratio("DrawPanel", "CompositeOnly");
    return bench::run_benchmarks(argc, argv);
}

/*
 * Draws the host's panel to PNG files while a run goes on and once more at its end. The
 * constructor registers a frame observer, which writes numbered frames and hands sampled ones to
 * the sampler; finish() then writes the end picture and the contact sheet. Both paths share one
 * picture cache and one error string, where the first failure stops later drawing until finish()
 * returns it.
 */
#include "host/cli/panel_images.h"

#include "host/render/png.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace cli {

namespace {

constexpr size_t sheet_cells = 24;    // at most, the run's last frame included
constexpr int sheet_cell_width = 360; // wider panels are shrunk on the sheet

// DIR/frame-000123.png
std::string frame_file(const std::string& dir, int64_t frame) {
    // An int64_t prints as at most 20 characters, so the longest name takes 31 bytes with its
    // terminator.
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06lld.png", static_cast<long long>(frame));
    return (std::filesystem::path(dir) / name).string();
}

} // namespace

PanelImages::PanelImages(host::Host& host, const ImageOptions& options)
    : host_(host), options_(options) {
    if (!options_.sheet.empty()) {
        // One cell stays free for the end picture that finish() adds: 23 sampled frames plus 1
        // make 24.
        sampler_.emplace(options_.sheet_every, sheet_cells - 1);
    }
    if (options_.every > 0) {
        std::error_code ec;
        std::filesystem::create_directories(options_.every_dir, ec);
        if (ec) {
            error_ = "cannot make directory " + options_.every_dir + ": " + ec.message();
        }
    }
    // The callback holds this object's address, so the destructor must clear it before the host
    // reports another frame.
    host_.on_frame([this](int64_t frame) { on_frame(frame); });
}

PanelImages::~PanelImages() {
    host_.on_frame({});
}

// Draws the panel once for whatever wants this frame. After a failed write
// nothing more is drawn: the run goes on and finish() reports it.
void PanelImages::on_frame(int64_t frame) {
    const bool numbered = options_.every > 0 && frame % options_.every == 0;
    const bool sampled = sampler_ && sampler_->wants(frame);
    if (!error_.empty() || !(numbered || sampled)) {
        return;
    }
    render::Surface panel = render::draw_panel(host_, cache_);
    try {
        if (numbered) {
            render::write_png(panel.get(), frame_file(options_.every_dir, frame));
        }
    } catch (const std::runtime_error& e) {
        error_ = e.what();
    }
    // Keeping the frame moves the surface away, so the numbered write has to come first.
    if (sampled) {
        sampler_->keep(frame, std::move(panel));
    }
}

bool PanelImages::finish(std::string& error) {
    if (error_.empty() && (!options_.png.empty() || sampler_)) {
        const render::Surface panel = render::draw_panel(host_, cache_);
        try {
            if (!options_.png.empty()) {
                render::write_png(panel.get(), options_.png);
            }
            if (sampler_) {
                render::write_png(
                    render::sheet_of(*sampler_, host_.frame_number(), panel.get(), sheet_cell_width)
                        .get(),
                    options_.sheet);
            }
        } catch (const std::runtime_error& e) {
            error_ = e.what();
        }
    }
    error = error_;
    return error_.empty();
}

} // namespace cli

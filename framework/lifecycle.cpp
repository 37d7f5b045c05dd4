/*
 * Implements the standard gauge routines by passing the gauge's root element to the host's
 * services table, reached through ImportTable. Install and kill also handle the optional mouse
 * map.
 */
#include "lifecycle.h"

extern "C" {
// The services pointer starts null and panel() dereferences it, so the host must fill it before
// any routine below runs.
GAUGE_VISIBLE gauge::ModuleImports ImportTable = {
    .panel = {.id = gauge::import_id_panel, .services = nullptr},
    .end = {.id = 0, .services = nullptr},
};
}

namespace gauge {

void GAUGE_CALL module_nothing() {}

void standard_query(GaugeHeader* header) {
    panel().query_elements(root_of(header));
}

// install_elements, then the map scaled to the root bitmap as loaded and
// registered.
void standard_install(GaugeHeader* header, MouseRect* map, int32_t parameter) {
    ElementHeader* root = root_of(header);
    panel().install_elements(root, parameter);
    if (map != nullptr) {
        // The root must be a static image for this cast. Its `image` is filled in by
        // install_elements, so the size can't be read earlier.
        const LoadedImage* image = reinterpret_cast<StaticImageElement*>(root)->image;
        panel().install_mouse_rects(map, header, image->size);
        panel().register_mouse_rects(map, header);
    }
}

void standard_initialize(GaugeHeader* header) {
    panel().initialize_elements(root_of(header));
}

void standard_update(GaugeHeader* header) {
    panel().update_elements(root_of(header));
}

void standard_generate(GaugeHeader* header, int32_t phase) {
    panel().generate_elements(root_of(header), phase);
}

void standard_draw(GaugeHeader* header) {
    panel().draw_elements(root_of(header));
}

// The map unregistered, then the elements released.
void standard_kill(GaugeHeader* header, MouseRect* map) {
    if (map != nullptr) {
        panel().unregister_mouse_rects(map, header);
    }
    panel().kill_elements(root_of(header));
}

} // namespace gauge

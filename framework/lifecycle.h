// The standard bodies of a gauge's seven lifecycle routines, and the module's
// one way to the host: ImportTable entry 0.
#pragma once

#include "services.h"

// Written by the host (entry 0) before it calls any routine of the module.
GAUGE_EXPORT gauge::ModuleImports ImportTable;

namespace gauge {

// The host's services table, as the host wrote it into ImportTable.
inline PanelServices& panel() {
    return *ImportTable.panel.services;
}

// Entry 0 of the gauge's root list.
inline ElementHeader* root_of(GaugeHeader* header) {
    return header->root_list[0];
}

// The empty routine used for module_init and module_deinit.
void GAUGE_CALL module_nothing();

// Each forwards to the element service of the same name for the gauge's root.
// `map` may be null: a gauge without a mouse map installs and kills only its
// elements.
void standard_query(GaugeHeader* header);
void standard_install(GaugeHeader* header, MouseRect* map, int32_t parameter);
void standard_initialize(GaugeHeader* header);
void standard_update(GaugeHeader* header);
void standard_generate(GaugeHeader* header, int32_t phase);
void standard_draw(GaugeHeader* header);
void standard_kill(GaugeHeader* header, MouseRect* map);

// The header the standard bodies work with: a version-610 header itself, or
// the leading part of a version-700 one.
inline GaugeHeader* base_header(GaugeHeader* header) {
    return header;
}
inline GaugeHeader* base_header(GaugeHeader700* header) {
    return &header->base;
}

// The seven routines of a gauge with the standard bodies, for its header
// (a GaugeHeader or a GaugeHeader700) and mouse map (null for none), to name
// in the header's record:
//   .query = StandardRoutines<&lever_header, lever_map>::query,
template <auto* header, MouseRect* map> struct StandardRoutines {
    // Called by the host once after loading, before install.
    static void GAUGE_CALL query() { standard_query(base_header(header)); }
    // Called by the host with its install parameter: bitmaps loaded, map
    // scaled and registered.
    static void GAUGE_CALL install(int32_t parameter) {
        standard_install(base_header(header), map, parameter);
    }
    // Called by the host after install.
    static void GAUGE_CALL initialize() { standard_initialize(base_header(header)); }
    // Called by the host every frame: variables refreshed, callbacks run.
    static void GAUGE_CALL update() { standard_update(base_header(header)); }
    // Called by the host every frame for each phase.
    static void GAUGE_CALL generate(int32_t phase) {
        standard_generate(base_header(header), phase);
    }
    // Called by the host every frame after generate.
    static void GAUGE_CALL draw() { standard_draw(base_header(header)); }
    // Called by the host when the gauge is removed: map unregistered, elements
    // released.
    static void GAUGE_CALL kill() { standard_kill(base_header(header), map); }
};

} // namespace gauge

// The host's panel services table and the module's two exported records.
#pragma once

#include "records.h"

namespace gauge {

// A services-table slot that no module calls.
using UnusedService = void*;

// The host's services table. Each operation sits at its fixed entry index
// (byte offset / 4 on 32-bit Windows); entries below index 24 are not used.
struct PanelServices {
    UnusedService unused_low[24];
    void(GAUGE_CALL* query_elements)(ElementHeader* root);                      // 0x60
    void(GAUGE_CALL* install_elements)(ElementHeader* root, int32_t parameter); // 0x64
    void(GAUGE_CALL* initialize_elements)(ElementHeader* root);                 // 0x68
    void(GAUGE_CALL* update_elements)(ElementHeader* root);                     // 0x6C
    void(GAUGE_CALL* generate_elements)(ElementHeader* root, int32_t phase);    // 0x70
    void(GAUGE_CALL* draw_elements)(ElementHeader* root);                       // 0x74
    UnusedService unused_78;                                                    // 0x78
    void(GAUGE_CALL* kill_elements)(ElementHeader* root);                       // 0x7C
    void(GAUGE_CALL* install_mouse_rects)(MouseRect* map, GaugeHeader* header,
                                          PixelPoint size);                        // 0x80
    void(GAUGE_CALL* register_mouse_rects)(MouseRect* map, GaugeHeader* header);   // 0x84
    void(GAUGE_CALL* unregister_mouse_rects)(MouseRect* map, GaugeHeader* header); // 0x88
    UnusedService unused_8c;                                                       // 0x8C
    void(GAUGE_CALL* trigger_event)(uint32_t event_id, uint32_t argument);         // 0x90
    UnusedService unused_94;                                                       // 0x94
    void(GAUGE_CALL* initialize_variable)(HostVariable* variable);                 // 0x98
    UnusedService unused_9c;                                                       // 0x9C
    void(GAUGE_CALL* lookup_variable)(HostVariable* variable);                     // 0xA0
};

// The id of ImportTable entry 0, the panel services.
constexpr uint32_t import_id_panel = 0x0000000F;

// One entry of ImportTable: an id and the table the host writes for it.
struct ImportEntry {
    uint32_t id;
    PanelServices* services;
};

// The exported ImportTable: the panel services entry, then the end entry.
struct ModuleImports {
    ImportEntry panel;
    ImportEntry end;
};

using ModuleRoutine = void(GAUGE_CALL*)();

// The module id every deliverable carries in Linkage.
constexpr uint32_t linkage_module_id = 0x00000013;

// The exported Linkage descriptor with room for N gauges and the null entry
// that ends the list.
template <size_t N> struct ModuleLinkage {
    uint32_t module_id;
    ModuleRoutine module_init;
    ModuleRoutine module_deinit;
    uint32_t reserved[3];
    GaugeHeader* gauges[N + 1];
};

// Linkage as the host reads it: the fixed fields, then the gauge list.
using LinkageHead = ModuleLinkage<0>;

#if GAUGE_TARGET_WIN32
static_assert(offsetof(PanelServices, query_elements) == 0x60);
static_assert(offsetof(PanelServices, install_elements) == 0x64);
static_assert(offsetof(PanelServices, initialize_elements) == 0x68);
static_assert(offsetof(PanelServices, update_elements) == 0x6C);
static_assert(offsetof(PanelServices, generate_elements) == 0x70);
static_assert(offsetof(PanelServices, draw_elements) == 0x74);
static_assert(offsetof(PanelServices, kill_elements) == 0x7C);
static_assert(offsetof(PanelServices, install_mouse_rects) == 0x80);
static_assert(offsetof(PanelServices, register_mouse_rects) == 0x84);
static_assert(offsetof(PanelServices, unregister_mouse_rects) == 0x88);
static_assert(offsetof(PanelServices, trigger_event) == 0x90);
static_assert(offsetof(PanelServices, initialize_variable) == 0x98);
static_assert(offsetof(PanelServices, lookup_variable) == 0xA0);
static_assert(sizeof(ImportEntry) == 8 && sizeof(ModuleImports) == 16);
static_assert(offsetof(LinkageHead, gauges) == 24);
#endif
// Same entry indexes on 64-bit targets.
static_assert(offsetof(PanelServices, query_elements) == 24 * sizeof(void*));
static_assert(offsetof(PanelServices, lookup_variable) == 40 * sizeof(void*));

} // namespace gauge

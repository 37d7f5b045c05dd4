// Byte offsets of the gauge record fields that gauge-inspect reads, in the
// two layouts a module can carry: the 32-bit one the simulator reads from a
// PE32 module, and the natural 64-bit one of a PE32+ build. Records without
// pointers (failure, calibration point, highlight) are the same in both.
#pragma once

#include <cstdint>

namespace inspect {

// ElementHeader: the leading fields of every element.
struct ElementLayout {
    uint32_t kind, image_id, position, pivot_offset, gauge, children, failures, draw_flags;
};

// NeedleElement fields after the header.
struct NeedleLayout {
    uint32_t source, value_callback, reference_point, calibration, calibration_count,
        max_degrees_per_tick;
};

// StringElement fields after the header.
struct StringLayout {
    uint32_t sources, source_callbacks, text_callback, box_size, text_color, back_color,
        highlight_color, font_name, font_weight, font_charset, text_format, max_chars, highlights;
};

// IconElement fields after the header.
struct IconLayout {
    uint32_t source, value_callback, switch_mode, scale, offset, image_count;
};

// MouseRect: nine 32-bit fields, then the routine pointer and the api word.
struct MouseRectLayout {
    uint32_t mouse_function, api_data, size;
};

// GaugeHeader: the seven lifecycle routines are consecutive pointers from `query`.
struct GaugeHeaderLayout {
    uint32_t name, root_list, query, size_x_mm, size_y_mm, x_adjust, y_adjust, mouse_map,
        gauge_callback;
};

// Linkage: the fixed fields, then the null-ended gauge list.
struct LinkageLayout {
    uint32_t module_init, module_deinit, reserved, gauges;
};

// One ImportTable entry: id, then the pointer the host writes.
struct ImportEntryLayout {
    uint32_t pointer, size;
};

// Every layout of one pointer size.
struct RecordLayout {
    uint32_t pointer_size;
    uint32_t host_variable_size; // HostVariable; `token` is its first word
    ElementLayout element;
    NeedleLayout needle;
    StringLayout string;
    IconLayout icon;
    MouseRectLayout mouse_rect;
    GaugeHeaderLayout header;
    LinkageLayout linkage;
    ImportEntryLayout import_entry;
};

// Shared by both layouts.
constexpr uint32_t failure_record_size = 12;
constexpr uint32_t nonlinearity_point_size = 24;
constexpr uint32_t highlight_range_size = 12;
constexpr uint32_t font_name_size = 32;

// 32-bit Windows, natural alignment: what the simulator reads.
constexpr RecordLayout layout32 = {
    .pointer_size = 4,
    .host_variable_size = 32,
    .element = {.kind = 0,
                .image_id = 4,
                .position = 8,
                .pivot_offset = 24,
                .gauge = 32,
                .children = 40,
                .failures = 44,
                .draw_flags = 48},
    .needle = {.source = 64,
               .value_callback = 96,
               .reference_point = 112,
               .calibration = 120,
               .calibration_count = 124,
               .max_degrees_per_tick = 128},
    .string = {.sources = 64,
               .source_callbacks = 184,
               .text_callback = 196,
               .box_size = 208,
               .text_color = 224,
               .back_color = 228,
               .highlight_color = 232,
               .font_name = 264,
               .font_weight = 296,
               .font_charset = 300,
               .text_format = 304,
               .max_chars = 308,
               .highlights = 316},
    .icon = {.source = 64,
             .value_callback = 96,
             .switch_mode = 100,
             .scale = 112,
             .offset = 120,
             .image_count = 124},
    .mouse_rect = {.mouse_function = 36, .api_data = 40, .size = 44},
    .header = {.name = 4,
               .root_list = 8,
               .query = 12,
               .size_x_mm = 44,
               .size_y_mm = 48,
               .x_adjust = 52,
               .y_adjust = 56,
               .mouse_map = 80,
               .gauge_callback = 84},
    .linkage = {.module_init = 4, .module_deinit = 8, .reserved = 12, .gauges = 24},
    .import_entry = {.pointer = 4, .size = 8},
};

// 64-bit, natural alignment (the same on Windows x64 and Linux x86-64).
constexpr RecordLayout layout64 = {
    .pointer_size = 8,
    .host_variable_size = 40,
    .element = {.kind = 0,
                .image_id = 4,
                .position = 8,
                .pivot_offset = 24,
                .gauge = 32,
                .children = 48,
                .failures = 56,
                .draw_flags = 64},
    .needle = {.source = 80,
               .value_callback = 120,
               .reference_point = 140,
               .calibration = 152,
               .calibration_count = 160,
               .max_degrees_per_tick = 164},
    .string = {.sources = 80,
               .source_callbacks = 224,
               .text_callback = 248,
               .box_size = 268,
               .text_color = 284,
               .back_color = 288,
               .highlight_color = 292,
               .font_name = 324,
               .font_weight = 356,
               .font_charset = 360,
               .text_format = 364,
               .max_chars = 368,
               .highlights = 376},
    .icon = {.source = 80,
             .value_callback = 120,
             .switch_mode = 128,
             .scale = 136,
             .offset = 144,
             .image_count = 148},
    .mouse_rect = {.mouse_function = 40, .api_data = 48, .size = 56},
    .header = {.name = 8,
               .root_list = 16,
               .query = 24,
               .size_x_mm = 84,
               .size_y_mm = 88,
               .x_adjust = 92,
               .y_adjust = 96,
               .mouse_map = 120,
               .gauge_callback = 128},
    .linkage = {.module_init = 8, .module_deinit = 16, .reserved = 24, .gauges = 40},
    .import_entry = {.pointer = 8, .size = 16},
};

} // namespace inspect

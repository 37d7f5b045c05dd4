// gauge-inspect's report on one module file: PE facts (exports, imports,
// bitmap resources) and the gauge records reached through Linkage.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "pe_image.h"

namespace inspect {

// Reports keep their fields in the order they are written.
using Json = nlohmann::ordered_json;

// The whole report as JSON; throws InspectError for a malformed file.
Json inspect_module(std::span<const uint8_t> file);

// The records reached through the exports `Linkage` and `ImportTable`.
Json read_linkage(const PeImage& image, uint32_t linkage_rva);
Json read_import_table(const PeImage& image, uint32_t import_table_rva);

// The report as readable text.
std::string describe(const Json& report);

} // namespace inspect

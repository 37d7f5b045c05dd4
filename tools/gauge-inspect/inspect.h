// gauge-inspect's report on one module file: PE facts (exports, imports,
// bitmap resources) and the gauge records reached through Linkage.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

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

// What of a report a module's expected-records file holds: its bitmaps
// and the ImportTable and Linkage records, every field of them.
Json expected_records(const Json& report);

// Where a module's records (expected_records of its report) depart from its
// expected-records file, one line each ("/linkage/gauges/0/name: ..."):
// objects by their keys both ways (a field on either side only is one),
// arrays entry by entry and of equal length, numbers by value, and a "0x..."
// string as the hex number it spells. None when they agree.
std::vector<std::string> record_differences(const Json& expected, const Json& records);

// A module's first expected-records file, from its report: its records as
// record_differences reads them, ids, flags and colours in hex, laid out to
// be read against the module's source.
std::string expected_records_file(const Json& report);

} // namespace inspect

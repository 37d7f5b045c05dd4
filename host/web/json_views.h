// The live panel's JSON views: what the routes and the event stream answer,
// made from the panel's snapshots and state, and the answers that carry them.
#pragma once

#include "live_panel.h"
#include "panel_editor.h"

#include "host/core/host.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace web {

// Trace records a new event stream starts with.
constexpr size_t events_trace_records = 50;

// JSON text of a body. Texts taken from a request (a bad parameter quoted
// in an error, a flight's file name) may hold any bytes: those that are not
// UTF-8 are written as U+FFFD instead of failing the answer.
std::string json_text(const nlohmann::json& body);

// Answers with a JSON body that the browser must not keep.
void send_json(httplib::Response& response, const nlohmann::json& body, int status = 200);

// Answers a command: {"ok": true}, or why it could not run.
void answer(httplib::Response& response, HostAccess access);

// The panel's layout (GET /api/panel): gauges, windows, the gauges that
// could not be placed, failure keys and digits to offer, whether the page may
// edit it, and the server's limits the page keeps to (its frame rate, a
// flight's most bytes and speed).
nlohmann::json panel_json(const Snapshot& snapshot, const std::string& panel_path, bool editable);

// The panel's state (GET /api/state, and each event): frame, revisions,
// selection, failures, tokens, the trace's length, the open message box, the
// registry's keeping, the reload notices, the count of module file changes
// seen (`modules`: the palette is listed again when it grows) and the flight (with the server's
// own, `default_flight`, that Play plays when the page sends none).
nlohmann::json state_json(const LivePanel& panel, const Snapshot& snapshot,
                          const std::string& default_flight);

// What one event stream has sent: the picture revisions and the last trace
// record, so that each event carries only what is new to its page.
struct EventStream {
    uint64_t changes = 0;
    uint64_t snapshot = 0; // sequence of the last snapshot sent
    bool started = false;
    std::vector<uint64_t> revisions;
    uint64_t trace_seen = 0;
};

// One event: the state of one snapshot, with the changed gauges'
// pictures (as data: addresses) and the trace records since the last event;
// a stream's first also with records_kept, how many records it starts with.
nlohmann::json event_json(const LivePanel& panel, const Snapshot& snapshot, EventStream& stream,
                          const std::string& default_flight);

// What the mouse finds at a point (GET /api/gauges/N/hover): the page's
// cursor name, the help id and its text.
nlohmann::json hover_json(const host::MouseHit& hit);

// The editor's state for the page: whether the text differs from the file,
// whether there is something to undo or redo, and the file's encoding.
nlohmann::json edit_state_json(const PanelEditor& editor);

// The palette (GET /api/palette): every gauge of the module directories with
// its root bitmap as a .bmp data: address and where the panel places it
// (`placed`; null when it does not), and what could not be read.
nlohmann::json
palette_json(const std::vector<PaletteGauge>& gauges, const std::vector<std::string>& problems,
             const std::function<std::optional<PanelEditor::Placed>(const PaletteGauge&)>& placed);

} // namespace web

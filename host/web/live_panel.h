// The live panel: the panel loop of the core (host::PanelLoop) driving the
// panel in real time, and the parts the HTTP side needs around it, each with
// one job: what the page sees (PanelView), the panel's placements and their
// edits (PanelPlacements), flight playback (FlightPlayer), reload in place
// and its notices (ModuleReload), the session as a scenario
// (SessionRecording) and the recent trace (TraceBuffer). This class wires
// them onto the loop: the steps the panel thread runs each tick, and the
// commands of the requests. It holds no lock of its own.
#pragma once

#include "flight_player.h"
#include "module_reload.h"
#include "panel_placements.h"
#include "panel_view.h"
#include "session_recording.h"
#include "trace_buffer.h"

#include "host/core/host.h"
#include "host/core/panel_loop.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace web {

using host::MessageBox;

// The first lines of a recorded session (comments, registry refusals, the
// panel line).
using SessionHeader = std::function<std::vector<std::string>()>;

// A link to a simulator as the page shows it: "waiting", "connected" or
// "lost", the simulator's address, and the tokens it drives while connected.
struct LinkView {
    std::string state;
    std::string address;
    std::vector<uint32_t> driven;
};

// How the panel answers while a message box holds the panel thread (or a
// flight is playing, for the pilot's commands).
enum class HostAccess { done, box_open, stopped, flight_playing };

class LivePanel {
  public:
    static constexpr int frames_per_second = host::PanelLoop::frames_per_second;
    static constexpr size_t trace_capacity = 1000;
    // The most a flight's scenario may hold, and the newest trace records its
    // expectations look among.
    static constexpr size_t flight_max_bytes = size_t{1} << 20;
    static constexpr size_t flight_records_kept = FlightPlayer::records_kept;
    // The fastest a flight plays: this many frames a tick, drawn once.
    static constexpr int flight_max_speed = FlightPlayer::max_speed;
    static constexpr size_t snapshot_history = PanelView::snapshot_history;
    static constexpr size_t notices_kept = ModuleReload::notices_kept;

    // `strict`: a gauge that can't be placed stops the panel (failed());
    // otherwise it is a placeholder. `session_header` starts each recorded
    // session.
    LivePanel(ResolvedPanel panel, bool strict, PictureProvider picture,
              WindowPictureProvider window_picture,
              std::function<void(const std::string&)> diagnostics,
              SessionHeader session_header = nullptr);
    ~LivePanel();
    LivePanel(const LivePanel&) = delete;
    LivePanel& operator=(const LivePanel&) = delete;

    // Before start(): the pilot's aircraft comes from `link` (a flight's
    // host keeps the host's own model), and `view` says how the link
    // stands for the page.
    void link_aircraft(host::AircraftLink* link, std::function<LinkView()> view);
    // The link as the page shows it; none without one. Any thread.
    std::optional<LinkView> link_view() const;

    // Starts the panel thread: it places the gauges, then runs frames.
    void start();
    // Answers any open message box, ends the frames and kills the gauges on
    // the panel thread (their kill routines run; later boxes answer OK at once).
    void stop();
    // Whether placing a gauge failed (the message went to the diagnostics).
    bool failed() const;

    // The latest snapshot; never waits for the host.
    Snapshot snapshot() const;
    // The snapshots after sequence number `since`, oldest first, of the last
    // `snapshot_history` kept (event streams send every frame's pictures,
    // also when they fall a little behind).
    std::vector<Snapshot> snapshots_since(uint64_t since) const;
    // Runs `command` with the host's turn, then publishes a new snapshot.
    // While a message box holds the panel it gives up at once.
    HostAccess with_host(const std::function<void(host::Host&)>& command);
    // A command of the pilot's: as with_host, and written into the session
    // as the scenario line `line` at the frame it ran in, when `command`
    // says it did something; the next frame is pulled forward to draw it.
    // Refused while a flight is playing, and until the host changes after
    // Play or after the flight's end; while a flight is paused it acts on
    // the flight's host and is not written.
    HostAccess pilot(const std::string& line, const std::function<bool(host::Host&)>& command);
    // The pilot's press at root-bitmap pixel `at` of gauge `index`, held
    // until release(), written as `click` (the line's start: gauge, point
    // and button) with the hold. The frame that draws it is pulled forward
    // where it can be, and then not counted toward the repeat's delay. A
    // press on a paused flight's host is let go when the flight resumes (the
    // pilot's release then waits for the flight).
    HostAccess press(size_t index, gauge::PixelPoint at, host::MouseButton button,
                     const std::string& click);
    HostAccess release();

    // Counts what changed for the page (snapshots, message boxes, the
    // flight). Waits until the count differs from `seen`, the panel stops,
    // or `timeout` passes; returns the count.
    uint64_t wait_for_change(uint64_t seen, std::chrono::milliseconds timeout) const;
    bool stopping() const;

    // The session as a scenario that `gaugehost run` replays with the same
    // trace: the header, then every command of the pilot's host with the
    // frames between, since the panel started or was laid out anew (a
    // flight, on a host of its own, is no part of it). Never waits for the
    // host.
    SessionContents session() const;

    // Plays the scenario `text` (at most flight_max_bytes) as `gaugehost
    // test` runs it, from the panel thread, `speed` frames a tick (1 to
    // flight_max_speed: that many times faster than flown): before the
    // next frame the pilot's host is set aside as it is (its gauges, their
    // modules' state, the aircraft, the hive and the session recording
    // wait) and the panel's gauges are placed on a new host at the starting
    // state, from copies of their modules of its own, on an empty registry
    // in memory. After its end or Stop the flight's host goes and the
    // pilot's comes back, to go on where it was. The pilot's commands wait
    // until the flight is paused or over (so a button the pilot holds is let
    // go at Play, and the session says so). False with a message when a
    // message box is open or the panel has stopped.
    bool play_flight(std::string name, std::string text, int speed, std::string& error);
    // Pauses (the panel runs on and the pilot has it) or resumes the flight
    // (a button the pilot holds on its host let go). Like stop_flight,
    // refused while a message box holds the panel: the box is answered first.
    HostAccess pause_flight(bool paused);
    // The speed of the flight playing or paused, from the next tick (1 to
    // flight_max_speed). False when no flight is, or when the host could not
    // be had (`access` says why).
    bool set_flight_speed(int speed, HostAccess& access);
    HostAccess stop_flight();
    FlightView flight() const;

    // Lays the running panel out as `next` (its file read again after an
    // edit) between two frames: a gauge both place keeps running, moved or
    // resized as its line now says (no routine of its module runs for that);
    // a gauge `next` no longer places is killed as at shut-down; a new one is
    // placed, installed and initialized as at start-up (a placeholder when it
    // can't be, strict or not: the edit is kept, and undone by the next);
    // windows' titles, visibility and sizes follow. A new session recording
    // starts, with the variables, failures and selection of the moment, so
    // that it replays on the panel as laid out now. Refused while a flight
    // plays or a message box is open.
    HostAccess apply_panel(ResolvedPanel next);

    // The recent trace: every record the host emits, the last 1000 kept.
    const TraceBuffer& trace() const { return trace_; }

    std::optional<MessageBox> message_box() const;
    // Presses OK on the open box of that id; false when there is none.
    bool dismiss_message_box(uint64_t id);

    // Reload in place. Called before start(): modules are loaded from
    // private copies (host::LoadFrom::private_copy), so that their files may
    // be rebuilt or overwritten while the panel runs; `search` is the module
    // directories, to find the module of a gauge that was not found.
    void reload_in_place(std::vector<std::string> search);
    // The module file `file` has changed (FileWatch). Before a frame of the
    // pilot's panel (once it is back, after a flight), the gauges of that module are killed as at
    // shut-down, the module unloaded and loaded again, and its gauges placed, installed and
    // initialized at their places, every other gauge and the aircraft going
    // on; a gauge whose module was not found is placed once it is there. A
    // file whose bytes are those loaded is not reloaded. A new build that
    // does not load (a file cut short, no module) leaves the last good one
    // running, a notice saying why; gauges whose module never loaded stay
    // placeholders saying why, until it loads. Each reload starts a new session recording and is
    // told in a notice.
    void module_changed(const std::string& file);
    // How many module file changes were seen, also of modules the panel
    // does not use (the palette lists every module).
    uint64_t module_changes() const { return reload_.module_changes(); }
    // The latest notices, oldest first.
    std::vector<Notice> notices() const;
    // Shows `text` to the page as a notice, and on stderr.
    void notice(const std::string& text);

  private:
    // The loop's steps, on the panel thread with the host's turn.
    bool start_panel();
    host::FrameStep before_frame(bool first);
    void finish();
    // What the loop tells the panel: ticks to publish, records for the trace
    // and the flight, boxes and stopping for the page.
    class Observer : public host::PanelObserver {
      public:
        explicit Observer(LivePanel& panel) : panel_(panel) {}
        void ticked(host::Host& h) override;
        void record(const host::TraceRecord& r) override;
        void box_changed() override;
        void stopping() override;

      private:
        LivePanel& panel_;
    };

    HostAccess pilot(const std::function<std::string(host::Host&)>& command);
    void connect_platform(host::Host& h);
    void make_host();
    void begin_flight();
    void end_flight();
    void restart_recording(host::Host& h);
    std::vector<std::string> session_header() const;

    const std::function<void(const std::string&)> diagnostics_;
    const SessionHeader session_header_;
    TraceBuffer trace_{trace_capacity};
    SessionRecording session_; // written by whoever has the host's turn
    PanelView view_;
    PanelPlacements placements_;
    FlightPlayer flight_;
    ModuleReload reload_;
    int frames_left_ = 0; // of the tick: on the panel thread only
    // With the host's turn: the pilot holds a button pressed on a paused
    // flight's host.
    bool pressed_on_flight_ = false;
    host::AircraftLink* link_ = nullptr;  // set before start
    std::function<LinkView()> link_view_; // set before start
    // The pilot's frame while its host is set aside for a flight's, else -1:
    // where its session recording stands (read by any thread).
    std::atomic<int64_t> pilot_frame_ = -1;
    Observer observer_{*this};
    host::PanelLoop loop_; // last: its thread goes first
};

} // namespace web

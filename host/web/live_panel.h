// The live panel: a Host run by a panel thread of its own at 18 frames a
// second of wall time, and what the HTTP side needs around it: a lock for
// commands, a snapshot of what the page shows (readable while a message box
// holds the panel thread) with a change count that wakes the page's event
// streams, a bounded trace buffer, the message-box gate, the session as a
// scenario, and a scenario played live on a host of its own.
#pragma once

#include "session_recording.h"
#include "trace_buffer.h"

#include "host/core/host.h"
#include "host/core/panel.h"
#include "host/core/scenario.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace web {

// Draws gauge `gauge_index` of the host as PNG bytes. Called with the host
// locked, whenever the gauge's shown state has changed.
using PictureProvider = std::function<std::string(const host::Host&, size_t gauge_index)>;

// Draws window `window` of the host, its ground under the gauges
// (background bitmap and placeholders), as PNG bytes. Called with the host
// locked, when the panel's layout changes.
using WindowPictureProvider = std::function<std::string(const host::Host&, size_t window)>;

using host::Placement;
using host::ResolvedPanel;

// The first lines of a recorded session (comments, registry refusals, the
// panel line), for the pilot's panel or a flight's (flight = true).
using SessionHeader = std::function<std::vector<std::string>(bool flight)>;

// A placed gauge as the page sees it.
struct GaugeView {
    std::string name; // the host's trace name (PlacedGauge::trace_name)
    int x = 0, y = 0;
    int width = 0, height = 0;           // on screen
    int root_width = 0, root_height = 0; // root bitmap: mouse coordinates
    uint64_t revision = 0;               // changes only when what it shows changes
    std::shared_ptr<const std::string> png;
    size_t window = 0; // the panel window it is in
    int line = 0;      // its line in the panel file
};

// A panel window as the page sees it.
struct WindowView {
    std::string title;
    bool visible = true;                    // false: hidden at start, its pane collapsed
    int width = 0, height = 0;              // its coordinate space (Host::window_size)
    bool background = false;                // the panel's author gave it a bitmap of its own
    std::shared_ptr<const std::string> png; // its ground: background and placeholders
};

// What changes only with the layout: the windows and the gauges that could
// not be placed.
struct PanelLayout {
    std::vector<WindowView> windows;
    std::vector<host::Placeholder> placeholders;
};

// A token some gauge reads, and its value.
struct TokenView {
    uint32_t token = 0;
    double value = 0.0;
};

// What the page shows, published by whoever last had the host locked.
struct Snapshot {
    uint64_t sequence = 0; // counts snapshots from 1
    int64_t frame = 0;
    uint64_t layout = 0; // counts placements: the page reloads the layout when it changes
    std::vector<GaugeView> gauges;
    std::shared_ptr<const PanelLayout> panel; // windows and placeholders
    std::vector<TokenView> tokens;            // ascending
    std::vector<uint32_t> failed_keys;
    int32_t selection = 0;
};

// A short notice for the page (a module reloaded, or why not), numbered
// from 1 in the order they came.
struct Notice {
    uint64_t id = 0;
    std::string text;
};

// A message box waiting for the person's OK.
struct MessageBox {
    uint64_t id = 0;
    std::string caption, text;
};

// How the panel answers while a message box holds the panel thread (or a
// flight is playing, for the pilot's commands).
enum class HostAccess { done, box_open, stopped, flight_playing };

// A scenario played live, as the page shows it.
struct FlightView {
    enum class State { idle, playing, paused, done };
    State state = State::idle;
    std::string name;        // the --flight file, or the name of the text uploaded
    int line = 0;            // the line played last
    int lines = 0;           // lines in the scenario
    int misses = 0;          // expect lines (and others) that failed
    std::string last_miss;   // "NAME:LINE: why"
    uint64_t trace_from = 0; // the trace records after this sequence number are the flight's
    int speed = 1;           // frames played a tick of the panel's clock (1: as flown)
};

class LivePanel {
  public:
    static constexpr int frames_per_second = 18;
    static constexpr size_t trace_capacity = 1000;
    // The most a flight's scenario may hold, and the newest trace records its
    // expectations look among.
    static constexpr size_t flight_max_bytes = size_t{1} << 20;
    static constexpr size_t flight_records_kept = 50000;
    // The fastest a flight plays: this many frames a tick, drawn once.
    static constexpr int flight_max_speed = 8;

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
    static constexpr size_t snapshot_history = 36;
    // Runs `command` with the host locked, then publishes a new snapshot.
    // While a message box holds the panel it gives up at once.
    HostAccess with_host(const std::function<void(host::Host&)>& command);
    // A command of the pilot's: as with_host, and written into the session
    // as the scenario line `line` at the frame it ran in, when `command`
    // says it did something; the next frame is pulled forward to draw it.
    // Refused while a flight is playing, and until the host changes after
    // Play or after the flight's end.
    HostAccess pilot(const std::string& line, const std::function<bool(host::Host&)>& command);

    // Counts what changed for the page (snapshots, message boxes, the
    // flight). Waits until the count differs from `seen`, the panel stops,
    // or `timeout` passes; returns the count.
    uint64_t wait_for_change(uint64_t seen, std::chrono::milliseconds timeout) const;
    bool stopping() const;

    // The session as a scenario that `gaugehost run` replays with the same
    // trace: the header, then every command with the frames between, since
    // the panel started, the last Play, or the pilot's panel came back after
    // a flight. Never waits for the host.
    SessionContents session() const;

    // Plays the scenario `text` (at most flight_max_bytes) as `gaugehost
    // test` runs it, from the panel thread, `speed` frames a tick (1 to
    // flight_max_speed: that many times faster than flown): before the
    // next frame the panel's gauges are killed and placed afresh on a new
    // host at the starting state, on an empty registry in memory (the
    // pilot's hive set aside), and the session recording starts again.
    // After its end or Stop the pilot's panel comes back: placed again on
    // the hive, with the variables, failures and selection it had. The
    // pilot's commands wait until the flight is paused or over. False with a
    // message when a message box is open or the panel has stopped.
    bool play_flight(std::string name, std::string text, int speed, std::string& error);
    // Pauses (the panel runs on and the pilot has it) or resumes the flight.
    void pause_flight(bool paused);
    // The speed of the flight playing or paused, from the next tick (1 to
    // flight_max_speed). False when no flight is, or when the host could not
    // be had (`access` says why).
    bool set_flight_speed(int speed, HostAccess& access);
    void stop_flight();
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
    // pilot's panel (a flight's end, which places every gauge afresh, takes
    // it in), the gauges of that module are killed as at shut-down, the
    // module unloaded and loaded again, and its gauges placed, installed and
    // initialized at their places, every other gauge and the aircraft going
    // on; a gauge whose module was not found is placed once it is there. A
    // file whose bytes are those loaded is not reloaded. A new build that
    // does not load (a file cut short, no module) leaves the last good one
    // running, a notice saying why; gauges whose module never loaded stay
    // placeholders saying why, until it loads. Each reload starts a new session recording and is
    // told in a notice.
    void module_changed(const std::string& file);
    static constexpr size_t notices_kept = 20;
    // The latest notices, oldest first.
    std::vector<Notice> notices() const;
    // Shows `text` to the page as a notice, and on stderr.
    void notice(const std::string& text);

  private:
    void run();
    void make_host(bool flight);
    bool place_gauges(bool publish_each);
    bool replace_host(bool flight);
    bool begin_flight();
    bool end_flight();
    bool flight_active() const;
    bool flight_playing() const;
    bool frame();
    int line_of(const host::PlacedGauge& gauge) const;
    void publish();
    std::shared_ptr<const PanelLayout> layout_view();
    void changed();
    void note(const std::string& line);
    void play_lines();
    bool play_line(const std::string& line, std::string& error);
    int answer_message_box(const std::string& caption, const std::string& text);

    ResolvedPanel panel_;
    bool strict_ = false;
    PictureProvider picture_;
    WindowPictureProvider window_picture_;
    std::function<void(const std::string&)> diagnostics_;
    std::thread thread_;

    // The host goes to one thread at a time: the panel thread's placements
    // and frames, and the requests' commands. Whether someone has it is a
    // flag under control_mutex_ rather than a mutex of its own, so that a
    // request waiting for its turn also wakes when a message box opens (the
    // box's thread keeps the host until the page's OK) or the panel stops,
    // and gives up then. `give_up`: return at once in those cases (what was
    // found), else wait however long it takes.
    HostAccess take_host(bool give_up);
    void give_host_back();
    // The host taken for a scope, given back at its end.
    class HostTurn {
      public:
        explicit HostTurn(LivePanel& panel) : panel_(panel) { panel_.take_host(false); }
        HostTurn(LivePanel& panel, std::adopt_lock_t) : panel_(panel) {}
        ~HostTurn() { panel_.give_host_back(); }
        HostTurn(const HostTurn&) = delete;
        HostTurn& operator=(const HostTurn&) = delete;

      private:
        LivePanel& panel_;
    };

    // Guarded by the host's turn (take_host): the host and what publish keeps.
    std::unique_ptr<host::Host> host_;
    std::vector<std::string> shown_; // per gauge: what it last showed
    std::vector<GaugeView> views_;
    uint64_t layout_ = 0;
    std::shared_ptr<const PanelLayout> layout_view_; // of layout number layout_view_number_
    uint64_t layout_view_number_ = 0;

    mutable std::mutex snapshot_mutex_;
    std::deque<Snapshot> snapshots_; // the newest last; never empty
    uint64_t sequence_ = 0;

    TraceBuffer trace_{trace_capacity};

    mutable std::mutex change_mutex_;
    mutable std::condition_variable change_cv_;
    uint64_t changes_ = 0;

    // The session's commands as scenario lines, written by whoever has the host.
    SessionHeader session_header_;
    SessionRecording session_;

    // The flight: its scenario and where it stands. Guarded by the host's turn
    // (the view by flight_mutex_ as well, for readers that must not wait).
    struct Flight {
        std::string text;           // the scenario
        size_t next = 0;            // where its next line starts
        int line = 0;               // lines played
        bool starting = false;      // played: its host is made before the next frame
        int64_t frames_owed = 0;    // frames to run before the next line
        bool release_after = false; // a `click ... hold N`: its release is noted after them
        bool pause_after = false;   // a pause asked for during such a hold
        std::unique_ptr<host::ScenarioRunner> runner;
    };
    Flight flight_;
    // The pilot's panel while a flight has a host of its own: what comes back
    // after it (the modules' state comes back from the hive).
    struct PilotState {
        std::map<uint32_t, double> tokens;
        std::vector<uint32_t> failed_keys;
        int32_t selection = 0;
    };
    std::optional<PilotState> pilot_;
    PilotState pilot_state() const;
    void restore_state(const PilotState& state, const std::map<uint32_t, double>& from);
    mutable std::mutex flight_mutex_;
    FlightView flight_view_;

    // Stopping, the message box and the host's turn, with the condition all
    // wait on.
    mutable std::mutex control_mutex_;
    std::condition_variable control_changed_;
    bool host_held_ = false;
    bool stopping_ = false;
    bool pull_ = false; // a pilot's command wants the next frame now
    bool failed_ = false;
    std::optional<MessageBox> box_;
    uint64_t boxes_ = 0;

    // Reload in place: what changed (under reload_mutex_), the module
    // directories, the notices (under notice_mutex_).
    void reload_modules();
    bool reload_module(const std::string& file);
    std::optional<size_t> placement_of(const host::PlacedGauge& gauge) const;
    void restart_recording();
    std::optional<std::vector<std::string>> module_search_; // set: reload in place
    mutable std::mutex reload_mutex_;
    std::set<std::string> changed_files_;
    mutable std::mutex notice_mutex_;
    std::deque<Notice> notices_;
    uint64_t notice_count_ = 0;
};

} // namespace web

// Flight playback: a scenario played live on the panel, one frame a tick (or
// its speed's worth), as `gaugehost test` runs it, on a host of its own, and
// the pilot's host set aside meanwhile, as it is. Used with the host's turn,
// but for view(), which any thread may call.
#pragma once

#include "host/core/host.h"
#include "host/core/scenario.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace web {

// A scenario played live, as the page shows it.
struct FlightView {
    enum class State { idle, playing, paused, done, stopped }; // done: played to its end
    State state = State::idle;
    std::string name;        // the --flight file, or the name of the text uploaded
    int line = 0;            // the line played last
    int lines = 0;           // lines in the scenario
    int misses = 0;          // expect lines (and others) that failed
    std::string last_miss;   // "NAME:LINE: why"
    uint64_t trace_from = 0; // the trace records after this sequence number are the flight's
    uint64_t trace_to = 0;   // ... up to this one, once its host has gone (else 0)
    int speed = 1;           // frames played a tick of the panel's clock (1: as flown)
};

class FlightPlayer {
  public:
    // The newest trace records a flight's expectations look among.
    static constexpr size_t records_kept = 50000;
    // The fastest a flight plays: this many frames a tick, drawn once.
    static constexpr int max_speed = 8;

    explicit FlightPlayer(std::function<void(const std::string&)> diagnostics);

    // A command's (with the host's turn): plays the scenario `text`, named
    // `name`, from the next tick, `speed` frames a tick; the trace records
    // after `trace_from` are the flight's.
    void play(std::string name, std::string text, int speed, uint64_t trace_from);
    // A command's: pauses (the panel runs on and the pilot has it) or resumes.
    void pause(bool paused);
    // A command's: the speed from the next tick; false when no flight is
    // playing or paused.
    bool set_speed(int speed);
    // A command's: the flight's host goes before the next frame (a flight
    // whose host is yet to be made ends at once, trace_to its trace_from).
    void stop();
    // Any thread.
    FlightView view() const;

    // With the host's turn. Whether a flight has been played and waits for
    // its host, is playing (not paused, not over), has been played and is
    // not over; and its speed.
    bool starting() const { return flight_.starting; }
    bool playing() const;
    bool active() const;
    int speed() const { return view_.speed; }
    // Whether the pilot's host is set aside for a flight's.
    bool pilot_aside() const { return pilot_aside_; }
    // Whether the pilot's commands wait: the host is the flight's (or about
    // to change), unless the flight is paused.
    bool holds_pilot() const;

    // On the panel thread, as the pilot's host is set aside (or, when it is
    // already, a flight playing is dropped) for the flight's.
    void begin();
    // The flight's host `h` is made: its runner, its records from `trace_from`.
    void attach(host::Host& h, uint64_t trace_from);
    // Any host goes: the runner first.
    void detach();
    // On the panel thread, once the flight is over and its host has gone
    // (its last record `trace_to`): the flight forgotten.
    void end(uint64_t trace_to);

    // On the panel thread before each frame: while the flight plays and owes
    // no frames, its next lines run on its host. A line owes the frames the
    // scenario runner would run after it (`frame N`, `click ... hold N`). A
    // line that fails (an expect missed) is counted and shown; the flight
    // goes on.
    void play_lines();
    // On the panel thread after each frame.
    void frame_run();
    // A record of the flight's host, for its expectations.
    void record(const host::TraceRecord& r);

  private:
    bool play_line(const std::string& line, std::string& error);

    const std::function<void(const std::string&)> diagnostics_;

    // Guarded by the host's turn: the flight's scenario and where it stands.
    struct Flight {
        std::string text;           // the scenario
        size_t next = 0;            // where its next line starts
        int line = 0;               // lines played
        bool starting = false;      // played: its host is made before the next frame
        int64_t frames_owed = 0;    // frames to run before the next line
        bool release_after = false; // a `click ... hold N`: released after them
        bool pause_after = false;   // a pause asked for during such a hold
        std::unique_ptr<host::ScenarioRunner> runner;
    };
    Flight flight_;
    bool pilot_aside_ = false;

    // Guards the view for readers that must not wait for the host (written
    // with the host's turn as well, so that turn holders read it freely).
    mutable std::mutex view_mutex_;
    FlightView view_;
};

} // namespace web

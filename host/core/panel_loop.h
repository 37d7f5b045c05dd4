// The panel loop: the thread that runs a panel's frames in real time, and
// the one door through which other threads reach its host. A frontend (the
// live page, a link to a simulator, a desktop window) gives it the panel's
// steps, sends it commands and watches it through an observer. Standard
// library only; the native builds have it (the Windows compilers' runtime
// has no threads).
//
// The loop's rules, here and nowhere else:
// - Pacing: a tick every `period` (18 a second of wall time), each running
//   the frames the frontend's steps say (one, unless told otherwise). Late
//   ticks catch up, but never by more than a second's worth (a message box
//   may hold the thread for minutes).
// - Pulling: a command may pull the next tick forward, so that what it
//   changed is drawn at once rather than up to a period later. The pulled
//   tick takes the scheduled one's place and the schedule restarts from it.
//   Only a tick that follows a scheduled one is pulled: at most one a period
//   is, and the clock keeps its pace between commands. Whether a command's
//   pull is granted is decided when it asks, so that it can know (the next
//   tick to run is then the pulled one).
// - Turns: the host goes to one thread at a time: the panel thread for the
//   start (from the call of start(), so that a command sent after it waits
//   for the panel to be placed), each tick and the end, and a command's
//   thread between ticks. A command waits for its turn, but gives up when a
//   message box is open (the thread that opened it keeps the host until it
//   is answered) or the loop stops.
// - Boxes: a message box holds the thread that opened it (the panel thread,
//   or a command's) until the frontend answers it or the loop stops; once
//   stopping, boxes answer OK at once.
#pragma once

#include "host.h"
#include "trace.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace host {

// A message box waiting for an answer.
struct MessageBox {
    uint64_t id = 0; // counts boxes from 1
    std::string caption, text;
};

// How a command went: run, or given up because a message box is open or the
// loop has stopped (or has no host yet).
enum class Turn { done, box_open, stopped };

// How the frame about to run goes (PanelSteps::before_frame).
enum class FrameStep {
    run,      // run it
    end_tick, // the tick has run its frames (never answered for its first)
    failed,   // the panel failed: the loop ends
};

// The frontend's part of the loop. Each runs on the panel thread with the
// host's turn; any may be null.
struct PanelSteps {
    // Once, before the first tick: makes the host (PanelLoop::make_host) and
    // places the panel. False: the panel failed, and the loop ends. Null: a
    // host with nothing placed.
    std::function<bool()> start;
    // Before each frame of a tick (`first`: its first). Null: one frame a tick.
    std::function<FrameStep(bool first)> before_frame;
    // After each frame.
    std::function<void()> after_frame;
    // Once, after the last tick. The loop drops the host after it, if it is
    // still there.
    std::function<void()> finish;
};

// What the loop tells a frontend. Each says the thread it is called on.
class PanelObserver {
  public:
    virtual ~PanelObserver() = default;
    // After each tick's frames: on the panel thread, with the host's turn.
    virtual void ticked(Host&) {}
    // Every record the host emits: on the thread that has the host's turn.
    virtual void record(const TraceRecord&) {}
    // A message box opened or was answered: on the thread that opened it (it
    // has the host's turn), or that answered it (answer_box; a box that
    // stop() lets go is told by stopping() alone).
    virtual void box_changed() {}
    // The loop is stopping: on the thread that called stop().
    virtual void stopping() {}
};

class PanelLoop {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr int frames_per_second = 18;
    static constexpr Clock::duration frame_period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / frames_per_second));

    // `diagnostics` gets the hosts' messages; `period` is the tick's (tests
    // use a long one, to see pulled ticks alone).
    PanelLoop(PanelSteps steps, std::function<void(const std::string&)> diagnostics,
              Clock::duration period = frame_period);
    ~PanelLoop(); // stops
    PanelLoop(const PanelLoop&) = delete;
    PanelLoop& operator=(const PanelLoop&) = delete;

    // The observers. Added before start(), from the thread that starts it.
    void observe(PanelObserver& observer);

    // Starts the panel thread: the start step, then ticks until stopped.
    // Any thread, once; the host's turn is the start step's from here.
    void start();
    // Answers any open message box, ends the ticks and runs the finish step
    // on the panel thread; later boxes answer OK at once. Any thread.
    void stop();
    bool stopping() const;
    // Whether a step said the panel failed (the loop has ended). Any thread.
    bool failed() const;

    // The way in for commands, from any thread but the panel thread: runs
    // `command` on the calling thread with the host's turn, between ticks.
    // It waits for the turn, and gives up at once while a message box is
    // open, or when the loop has stopped or has no host. `command` answers
    // whether the next tick should be pulled forward.
    Turn command(const std::function<bool(Host&)>& command);
    // Inside a command: whether the next tick is pulled forward if it asks
    // for it (the last tick was not pulled, or a pull is granted already).
    // The tick granted is the next to run, and its first frame the next the
    // host runs.
    bool pull_granted() const;

    // A new host at the starting state, in place of the last (which goes
    // first); its records go to the observers. On the thread that has the
    // host's turn.
    Host& make_host();
    // The host goes (its gauges are killed). On the thread that has the turn.
    void drop_host();
    // The host, or null. On the thread that has the host's turn.
    Host* host() { return host_.get(); }

    // A session of its own (a flight): the host is set aside, alive and as
    // it is (no frame runs on it and no command reaches it), and there is
    // none until the next make_host; `bring_host_back` drops the host then
    // in use and brings the one set aside back, to go on where it was. With
    // the host's turn; set_host_aside does nothing while one is aside
    // already, bring_host_back (false) when none is. At the loop's end the
    // host set aside goes after the one in use.
    void set_host_aside();
    bool bring_host_back();
    bool host_aside() const { return aside_ != nullptr; }

    // A module's message box: holds the calling thread, which has the host's
    // turn, until answer_box or stop. Returns the button pressed (IDOK).
    // Wired to the platform's message-box hook by the frontend.
    int hold_for_box(const std::string& caption, const std::string& text);
    // The open box, if any. Any thread.
    std::optional<MessageBox> message_box() const;
    // Presses OK on the open box of that id; false when there is none. Any
    // thread.
    bool answer_box(uint64_t id);

  private:
    void run();
    bool tick(bool& pulled);
    void fail();
    // The host's turn, taken and given back. `give_up`: return at once when
    // a box is open or the loop stops (what was found), else wait for it.
    Turn take_turn(bool give_up);
    void give_turn_back();
    class TurnHeld;

    const PanelSteps steps_;
    const std::function<void(const std::string&)> diagnostics_;
    const Clock::duration period_;
    std::vector<PanelObserver*> observers_; // set before start
    std::thread thread_;

    // Guarded by the host's turn: the host in use, and the one set aside.
    std::unique_ptr<Host> host_;
    std::unique_ptr<Host> aside_;

    // Guards the host's turn (whether someone has it), stopping, the pulled
    // tick, failure and the message box; `changed_` is what all wait on.
    // The turn is a flag here rather than a mutex of its own, so that a
    // command waiting for it also wakes when a box opens or the loop stops.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool stopping_ = false;
    bool pull_ = false;        // a pull granted: the next tick is pulled forward
    bool last_pulled_ = false; // the last tick was pulled (no pull is granted then)
    bool failed_ = false;
    std::optional<MessageBox> box_;
    uint64_t boxes_ = 0;
};

} // namespace host

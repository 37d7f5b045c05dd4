#include "panel_loop.h"

#include <algorithm>
#include <utility>

namespace host {

// The host's turn taken for a scope (waiting however long it takes, or
// adopted when already taken), given back at its end.
class PanelLoop::TurnHeld {
  public:
    explicit TurnHeld(PanelLoop& loop) : loop_(loop) { loop_.take_turn(false); }
    TurnHeld(PanelLoop& loop, std::adopt_lock_t) : loop_(loop) {}
    ~TurnHeld() { loop_.give_turn_back(); }
    TurnHeld(const TurnHeld&) = delete;
    TurnHeld& operator=(const TurnHeld&) = delete;

  private:
    PanelLoop& loop_;
};

PanelLoop::PanelLoop(PanelSteps steps, std::function<void(const std::string&)> diagnostics,
                     Clock::duration period)
    : steps_(std::move(steps)), diagnostics_(std::move(diagnostics)), period_(period) {}

PanelLoop::~PanelLoop() {
    stop();
}

void PanelLoop::observe(PanelObserver& observer) {
    observers_.push_back(&observer);
}

// The turn is taken here, for the panel thread's start step, so that a
// command sent once start() returns waits for the panel to be placed rather
// than finding no host.
void PanelLoop::start() {
    take_turn(false);
    thread_ = std::thread([this] { run(); });
}

void PanelLoop::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (PanelObserver* o : observers_) {
        o->stopping();
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool PanelLoop::stopping() const {
    std::lock_guard lock(mutex_);
    return stopping_;
}

bool PanelLoop::failed() const {
    std::lock_guard lock(mutex_);
    return failed_;
}

// The panel thread: the start step, then a tick a period until stopped or
// failed (the pacing and pulling rules above), then the finish step.
void PanelLoop::run() {
    bool running = true;
    {
        const TurnHeld turn(*this, std::adopt_lock); // taken by start()
        if (steps_.start) {
            running = steps_.start();
        } else {
            make_host();
        }
    }
    if (!running) {
        fail();
    }
    Clock::time_point next = Clock::now() + period_;
    while (running) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait_until(lock, next, [&] { return stopping_ || pull_; });
            if (stopping_) {
                break;
            }
        }
        bool pulled = false;
        running = tick(pulled);
        next = pulled ? Clock::now() + period_
                      : std::max(next + period_, Clock::now() - std::chrono::seconds(1));
    }
    const TurnHeld turn(*this);
    if (steps_.finish) {
        steps_.finish();
    }
    host_.reset();
    aside_.reset();
}

// On the panel thread: one tick's frames, with the host's turn, then the
// observers. False when a step said the panel failed. The tick is the pulled
// one when a command was granted a pull before it had the turn (`pulled`),
// also when it woke for its scheduled time meanwhile: it is the one drawn
// right after the command.
bool PanelLoop::tick(bool& pulled) {
    const TurnHeld turn(*this);
    {
        std::lock_guard lock(mutex_);
        pulled = pull_;
        last_pulled_ = pull_;
        pull_ = false;
    }
    for (bool first = true;; first = false) {
        const FrameStep step = steps_.before_frame ? steps_.before_frame(first)
                               : first             ? FrameStep::run
                                                   : FrameStep::end_tick;
        if (step == FrameStep::failed) {
            fail();
            return false;
        }
        if (step == FrameStep::end_tick) {
            break;
        }
        host_->frame();
        if (steps_.after_frame) {
            steps_.after_frame();
        }
    }
    for (PanelObserver* o : observers_) {
        o->ticked(*host_);
    }
    return true;
}

void PanelLoop::fail() {
    std::lock_guard lock(mutex_);
    failed_ = true;
}

Turn PanelLoop::take_turn(bool give_up) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !held_ || (give_up && (stopping_ || box_)); });
    if (held_) {
        return stopping_ ? Turn::stopped : Turn::box_open;
    }
    held_ = true;
    return Turn::done;
}

void PanelLoop::give_turn_back() {
    {
        std::lock_guard lock(mutex_);
        held_ = false;
    }
    changed_.notify_all();
}

Turn PanelLoop::command(const std::function<bool(Host&)>& command) {
    const Turn turn = take_turn(true);
    if (turn != Turn::done) {
        return turn;
    }
    bool pull = false;
    {
        const TurnHeld held(*this, std::adopt_lock);
        if (!host_) {
            return Turn::stopped;
        }
        pull = command(*host_);
    }
    if (pull) {
        {
            std::lock_guard lock(mutex_);
            pull_ = pull_ || !last_pulled_;
        }
        changed_.notify_all();
    }
    return Turn::done;
}

bool PanelLoop::pull_granted() const {
    std::lock_guard lock(mutex_);
    return pull_ || !last_pulled_;
}

Host& PanelLoop::make_host() {
    host_.reset();
    host_ = std::make_unique<Host>(
        [this](const TraceRecord& r) {
            for (PanelObserver* o : observers_) {
                o->record(r);
            }
        },
        diagnostics_);
    return *host_;
}

void PanelLoop::drop_host() {
    host_.reset();
}

void PanelLoop::set_host_aside() {
    if (!aside_) {
        aside_ = std::move(host_);
    }
}

bool PanelLoop::bring_host_back() {
    if (!aside_) {
        return false;
    }
    host_.reset();
    host_ = std::move(aside_);
    return true;
}

int PanelLoop::hold_for_box(const std::string& caption, const std::string& text) {
    std::unique_lock lock(mutex_);
    if (!stopping_) {
        box_ = MessageBox{.id = ++boxes_, .caption = caption, .text = text};
        lock.unlock();
        changed_.notify_all(); // commands waiting for the host give up
        for (PanelObserver* o : observers_) {
            o->box_changed();
        }
        lock.lock();
        changed_.wait(lock, [this] { return !box_ || stopping_; });
        box_.reset();
    }
    constexpr int id_ok = 1;
    return id_ok;
}

std::optional<MessageBox> PanelLoop::message_box() const {
    std::lock_guard lock(mutex_);
    return box_;
}

bool PanelLoop::answer_box(uint64_t id) {
    {
        std::lock_guard lock(mutex_);
        if (!box_ || box_->id != id) {
            return false;
        }
        box_.reset();
    }
    changed_.notify_all();
    for (PanelObserver* o : observers_) {
        o->box_changed();
    }
    return true;
}

} // namespace host

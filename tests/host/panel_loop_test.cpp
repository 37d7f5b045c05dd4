// The panel loop's rules, on a host with the fixture module's gauge: ticks
// and commands take turns, a command pulls a tick forward, a message box
// holds its thread and turns commands away until answered, stop answers it,
// and a failed step ends the loop.
#include "host/core/panel_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace {

using host::FrameStep;
using host::PanelLoop;
using host::Turn;
using namespace std::chrono_literals;

// Long enough for any machine: the waits below end as soon as what they wait
// for comes.
constexpr auto patience = 30s;

// Counts what the loop tells its observers, for a test to wait on.
class Counts : public host::PanelObserver {
  public:
    void ticked(host::Host& h) override { bump(ticks_, h.frame_number()); }
    void record(const host::TraceRecord&) override { bump(records_, 0); }
    void box_changed() override { bump(boxes_, 0); }

    // Waits until `count` (of this) reaches `at_least`; false if it did not.
    bool wait(const int Counts::*count, int at_least) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, patience, [&] { return this->*count >= at_least; });
    }
    int get(const int Counts::*count) {
        std::lock_guard lock(mutex_);
        return this->*count;
    }
    int64_t last_frame() {
        std::lock_guard lock(mutex_);
        return frame_;
    }

    int ticks_ = 0, records_ = 0, boxes_ = 0;

  private:
    void bump(int& count, int64_t frame) {
        {
            std::lock_guard lock(mutex_);
            ++count;
            frame_ = std::max(frame_, frame);
        }
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    int64_t frame_ = 0;
};

// The start step of a panel of one fixture gauge.
bool place_fixture(PanelLoop& loop) {
    std::string error;
    const bool placed = loop.make_host().place(FIXTURE_MODULE, "plain", 0, 0, 0, 0, error);
    EXPECT_TRUE(placed) << error;
    return placed;
}

// A loop started on steps that may use it, watched by `counts`, and stopped
// when this goes (declared after what the steps use).
struct Running {
    void start(host::PanelSteps steps,
               PanelLoop::Clock::duration period = PanelLoop::frame_period) {
        loop_ = std::make_unique<PanelLoop>(std::move(steps), nullptr, period);
        loop_->observe(counts);
        loop_->start();
    }
    PanelLoop& loop() { return *loop_; }
    ~Running() {
        if (loop_) {
            loop_->stop();
        }
    }
    Counts counts;
    std::unique_ptr<PanelLoop> loop_;
};

TEST(PanelLoop, TicksRunFramesAndCommandsRunBetweenThem) {
    EXPECT_EQ(PanelLoop({}, nullptr).command([](host::Host&) { return false; }), Turn::stopped)
        << "no host before the start";
    std::atomic<bool> in_frame = false;
    Running run;
    run.start({.start = [&] { return place_fixture(run.loop()); },
               .before_frame =
                   [&](bool first) {
                       if (!first) {
                           return FrameStep::end_tick;
                       }
                       in_frame = true;
                       return FrameStep::run;
                   },
               .after_frame = [&] { in_frame = false; },
               .finish = nullptr});
    ASSERT_TRUE(run.counts.wait(&Counts::ticks_, 3));
    EXPECT_GE(run.counts.last_frame(), 3) << "a frame a tick";
    EXPECT_GT(run.counts.get(&Counts::records_), 0) << "the host's records reach the observers";
    for (int k = 0; k < 10; ++k) {
        int64_t frame = -1;
        EXPECT_EQ(run.loop().command([&](host::Host& h) {
            EXPECT_FALSE(in_frame) << "a command ran during a frame";
            frame = h.frame_number();
            return false;
        }),
                  Turn::done);
        EXPECT_GE(frame, 3);
    }
    run.loop().stop();
    EXPECT_FALSE(run.loop().failed());
    EXPECT_EQ(run.loop().command([](host::Host&) { return false; }), Turn::stopped);
}

TEST(PanelLoop, CommandSentAtStartWaitsForThePanel) {
    Running run;
    run.start({.start = [&] { return place_fixture(run.loop()); },
               .before_frame = nullptr,
               .after_frame = nullptr,
               .finish = nullptr});
    size_t gauges = 0;
    EXPECT_EQ(run.loop().command([&](host::Host& h) {
        gauges = h.gauges().size();
        return false;
    }),
              Turn::done)
        << "not \"stopped\" for a host the start step has yet to make";
    EXPECT_EQ(gauges, 1u) << "the command ran after the panel was placed";
}

TEST(PanelLoop, CommandPullsTheNextTickForward) {
    std::promise<void> started;
    Running run;
    // A period no test waits for: every tick here is a pulled one.
    run.start({.start =
                   [&] {
                       started.set_value();
                       return place_fixture(run.loop());
                   },
               .before_frame = nullptr,
               .after_frame = nullptr,
               .finish = nullptr},
              std::chrono::hours(1));
    started.get_future().wait(); // the command waits for the turn the start step has
    // A command knows whether the tick it asks for is pulled (a press then
    // does not count its frame toward the repeat's delay).
    const auto pulling = [&] {
        bool granted = false;
        EXPECT_EQ(run.loop().command([&](host::Host&) {
            granted = run.loop().pull_granted();
            return true;
        }),
                  Turn::done);
        return granted;
    };
    EXPECT_TRUE(pulling());
    ASSERT_TRUE(run.counts.wait(&Counts::ticks_, 1));
    // At most one tick a period is pulled: the next waits for the schedule.
    EXPECT_FALSE(pulling());
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(run.counts.get(&Counts::ticks_), 1);
}

// A host set aside waits, alive and as it was, while ticks run on another,
// and comes back to go on where it was.
TEST(PanelLoop, HostSetAsideWaitsAndComesBack) {
    Running run;
    run.start({.start = [&] { return place_fixture(run.loop()); },
               .before_frame = nullptr,
               .after_frame = nullptr,
               .finish = nullptr});
    ASSERT_TRUE(run.counts.wait(&Counts::ticks_, 3));
    const host::Host* pilot = nullptr;
    int64_t pilot_frame = 0;
    ASSERT_EQ(run.loop().command([&](host::Host& h) {
        pilot = &h;
        pilot_frame = h.frame_number();
        run.loop().set_host_aside();
        EXPECT_EQ(run.loop().host(), nullptr);
        EXPECT_TRUE(run.loop().host_aside());
        run.loop().make_host();
        return false;
    }),
              Turn::done);
    const int ticks = run.counts.get(&Counts::ticks_);
    ASSERT_TRUE(run.counts.wait(&Counts::ticks_, ticks + 3));
    ASSERT_EQ(run.loop().command([&](host::Host& h) {
        EXPECT_NE(&h, pilot);
        EXPECT_GE(h.frame_number(), 3) << "the ticks ran on the new host";
        EXPECT_TRUE(run.loop().bring_host_back());
        EXPECT_FALSE(run.loop().bring_host_back()) << "none is aside any more";
        EXPECT_EQ(run.loop().host(), pilot);
        EXPECT_EQ(pilot->frame_number(), pilot_frame) << "no frame ran on the host set aside";
        EXPECT_EQ(pilot->gauges().size(), 1u);
        return false;
    }),
              Turn::done);
}

TEST(PanelLoop, MessageBoxHoldsItsThreadAndTurnsCommandsAway) {
    std::promise<int> answered;
    bool opened = false; // on the panel thread only
    std::atomic<int> at_stop = 0;
    Running run;
    run.start({.start = [&] { return place_fixture(run.loop()); },
               .before_frame =
                   [&](bool first) {
                       if (run.loop().host()->frame_number() == 1 && !std::exchange(opened, true)) {
                           // A module's box, mid-panel.
                           answered.set_value(run.loop().hold_for_box("Caption", "Text"));
                       }
                       return first ? FrameStep::run : FrameStep::end_tick;
                   },
               .after_frame = nullptr,
               // Once stopping, a box answers at once.
               .finish = [&] { at_stop = run.loop().hold_for_box("Late", "box"); }});
    PanelLoop& loop = run.loop();
    ASSERT_TRUE(run.counts.wait(&Counts::boxes_, 1));
    const std::optional<host::MessageBox> box = loop.message_box();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->caption, "Caption");
    EXPECT_EQ(box->text, "Text");
    EXPECT_EQ(loop.command([](host::Host&) { return true; }), Turn::box_open);
    EXPECT_FALSE(loop.answer_box(box->id + 1));
    EXPECT_TRUE(loop.answer_box(box->id));
    EXPECT_EQ(answered.get_future().get(), 1) << "OK";
    EXPECT_FALSE(loop.message_box());
    EXPECT_EQ(loop.command([](host::Host&) { return false; }), Turn::done);
    loop.stop();
    EXPECT_EQ(at_stop, 1);
}

TEST(PanelLoop, StopAnswersTheOpenBox) {
    Running run;
    run.start({.start =
                   [&] {
                       run.loop().make_host();
                       run.loop().hold_for_box("At start", "");
                       return true;
                   },
               .before_frame = nullptr,
               .after_frame = nullptr,
               .finish = nullptr});
    ASSERT_TRUE(run.counts.wait(&Counts::boxes_, 1));
    run.loop().stop(); // returns: the box let the panel thread go
    EXPECT_FALSE(run.loop().failed());
}

TEST(PanelLoop, FailedStepEndsTheLoop) {
    for (const bool in_start : {true, false}) {
        std::promise<void> finished;
        Running run;
        run.start({.start =
                       [&] {
                           run.loop().make_host();
                           return !in_start;
                       },
                   .before_frame = [](bool) { return FrameStep::failed; },
                   .after_frame = nullptr,
                   .finish = [&] { finished.set_value(); }});
        ASSERT_EQ(finished.get_future().wait_for(patience), std::future_status::ready);
        EXPECT_TRUE(run.loop().failed()) << in_start;
        EXPECT_EQ(run.loop().command([](host::Host&) { return false; }), Turn::stopped) << in_start;
    }
}

} // namespace

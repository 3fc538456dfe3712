/*
 * Checks the timer's arithmetic on a clock the tests move by hand, then its lossy mode on the real
 * clock. A fixture gives the timer a fake clock that reads a state struct owned by the test, so a
 * test changes the counts, runs a pass and looks at the deltas that OnTimer recorded. Some tests
 * call Tick directly, others go through the application's idle handler or message loop, which the
 * timer hooks when enabled. The application is one shared object, so handlers and the terminate
 * flag have to be put back after use.
 */
#include "VexelTimer.h"

#include "PlatformApplication.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace
{
// Kept apart from the clock because the timer takes ownership of the FakeClock. The test goes on
// writing here while a timer reads it, and can still look at EndPeriods after the timer is gone.
// With the default Frequency one count is one microsecond.
struct FakeClockState
{
    bool HasCounter = true;
    int64_t Frequency = 1000000;
    int64_t Count = 5000000;
    uint32_t Milliseconds = 0;
    int BeginPeriods = 0;
    int EndPeriods = 0;
};

class FakeClock : public TVexelClock
{
public:
    explicit FakeClock(FakeClockState& state) : State(state) {}
    bool PerformanceFrequency(int64_t& frequency) override
    {
        // The frequency is filled in even when HasCounter is false, so the return value alone says
        // whether it may be used.
        frequency = State.Frequency;
        return State.HasCounter;
    }
    int64_t PerformanceCount() override { return State.Count; }
    uint32_t MillisecondTime() override { return State.Milliseconds; }
    void BeginPeriod() override { ++State.BeginPeriods; }
    void EndPeriod() override { ++State.EndPeriods; }

private:
    FakeClockState& State;
};

class VexelTimerTest : public ::testing::Test
{
protected:
    // Cleared on both sides of a test because the application outlives it: a leftover handler
    // would be taken for the timer's own, or call into locals that no longer exist.
    void SetUp() override { Platform::Application::Instance().OnIdle = nullptr; }
    void TearDown() override { Platform::Application::Instance().OnIdle = nullptr; }

    std::unique_ptr<TVexelTimer> MakeTimer()
    {
        auto timer = std::make_unique<TVexelTimer>(nullptr, std::make_unique<FakeClock>(Clock));
        timer->OnTimer = [this](TVexelTimer& sender) { Deltas.push_back(sender.Delta); };
        return timer;
    }

    // Advances the fake counter and runs one pass; returns whether it fired.
    bool Pass(TVexelTimer& timer, int64_t counts)
    {
        // Moves Count alone, so tests on the millisecond fallback advance Milliseconds and call
        // Tick themselves. The timer must be enabled, since a disabled pass leaves done at true
        // and the check below would fail.
        Clock.Count += counts;
        size_t before = Deltas.size();
        bool done = true;
        timer.Tick(done);
        EXPECT_FALSE(done);
        return Deltas.size() > before;
    }

    FakeClockState Clock;
    std::vector<float> Deltas;
};
}

TEST_F(VexelTimerTest, CreatedDisabledWithDefaultsAndInstallsNothing)
{
    auto timer = MakeTimer();
    EXPECT_FALSE(timer->GetEnabled());
    EXPECT_EQ(timer->GetTargetFPS(), 0);
    EXPECT_EQ(timer->GetMinFPS(), 10);
    EXPECT_EQ(timer->GetMaxFPS(), 120);
    EXPECT_EQ(timer->GetFPSWarningFrames(), 10);
    EXPECT_FALSE(timer->GetLossyMode());
    EXPECT_FALSE(Platform::Application::Instance().OnIdle);

    bool done = true;
    timer->Tick(done);
    EXPECT_TRUE(done) << "a disabled pass leaves the done flag alone";
}

TEST_F(VexelTimerTest, CeilingHoldsTicksBackUntilOnePeriodOfMaxFPS)
{
    auto timer = MakeTimer();
    timer->SetMaxFPS(800); // 1250 counts
    timer->SetEnabled(true);
    ASSERT_TRUE(Platform::Application::Instance().OnIdle);

    // The period is 1000000 / 800 = 1250 counts. A pass that is held back does not restart the
    // measurement, so 1000 + 249 = 1249 is still one short and the single count after it fires
    // with 1250 / 1000000 = 0.00125 s.
    EXPECT_FALSE(Pass(*timer, 1000));
    EXPECT_FALSE(Pass(*timer, 249));
    EXPECT_TRUE(Pass(*timer, 1));
    EXPECT_FLOAT_EQ(Deltas.back(), 0.00125f);
    EXPECT_FLOAT_EQ(timer->Seconds, 0.00125f);
}

TEST_F(VexelTimerTest, StallIsClampedAndTheExcessIsLost)
{
    auto timer = MakeTimer();
    timer->SetEnabled(true);
    // The default MinFPS of 10 limits a delta to 1/10 s, so 500000 counts come out as 0.1 instead
    // of 0.5.
    ASSERT_TRUE(Pass(*timer, 500000)); // 0.5 s
    EXPECT_FLOAT_EQ(Deltas.back(), 0.1f);
    EXPECT_EQ(timer->GetLastTick(), Clock.Count) << "the next tick measures from the real count";

    // 20000 counts are more than the 8333 of the default 120 FPS ceiling, so the pass fires. Had
    // the lost 0.4 s been carried over, this delta would be clamped to 0.1 again.
    ASSERT_TRUE(Pass(*timer, 20000));
    EXPECT_FLOAT_EQ(Deltas.back(), 0.02f);
}

TEST_F(VexelTimerTest, WarningAfterConsecutiveClampsStaysUntilAnUnclampedPass)
{
    auto timer = MakeTimer();
    timer->SetEnabled(true);
    // Each pass lasts 0.2 s, twice the 0.1 s limit, and so is clamped. With FPSWarningFrames at
    // its default of 10 the warning is due on the tenth pass in a row, not earlier.
    for (int i = 1; i <= 9; ++i) {
        Pass(*timer, 200000);
        EXPECT_FALSE(timer->FPSWarning) << "pass " << i;
    }
    Pass(*timer, 200000);
    EXPECT_TRUE(timer->FPSWarning);
    Pass(*timer, 200000);
    Pass(*timer, 200000);
    EXPECT_TRUE(timer->FPSWarning);

    // An unclamped pass clears it, even one held back by the ceiling.
    Pass(*timer, 10);
    EXPECT_FALSE(timer->FPSWarning);
}

TEST_F(VexelTimerTest, NoClampWhenMinFPSIsNotPositive)
{
    auto timer = MakeTimer();
    timer->SetMinFPS(0);
    timer->SetEnabled(true);
    // Twelve long passes go beyond the ten warning frames, which shows that without a clamp long
    // passes do not count towards the warning.
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(Pass(*timer, 2000000));
    EXPECT_FLOAT_EQ(Deltas.back(), 2.0f);
    EXPECT_FALSE(timer->FPSWarning);
}

TEST_F(VexelTimerTest, MaxFPSZeroFiresEveryPassAndNegativeKeepsTheOldCeiling)
{
    auto timer = MakeTimer();
    timer->SetEnabled(true);
    timer->SetMaxFPS(0);
    EXPECT_TRUE(Pass(*timer, 1));
    // With the ceiling off, even a pass in which no time has gone by fires.
    EXPECT_TRUE(Pass(*timer, 0));

    timer->SetMaxFPS(1000); // 1000 counts
    // The negative value is ignored, so the period stays at 1000000 / 1000 = 1000 counts: 999 is
    // held back and one more fires.
    timer->SetMaxFPS(-5);
    EXPECT_FALSE(Pass(*timer, 999));
    EXPECT_TRUE(Pass(*timer, 1));
}

TEST_F(VexelTimerTest, TargetFPSGatesWholePeriodsAndCountsThem)
{
    auto timer = MakeTimer();
    timer->SetMaxFPS(0);
    timer->SetTargetFPS(60); // 16666 counts
    timer->SetEnabled(true);
    // 1000000 / 60 is cut down to 16666 whole counts, which is why 16665 is one short.
    EXPECT_FALSE(Pass(*timer, 16665));
    EXPECT_TRUE(Pass(*timer, 1));
    // With a target set, Delta is in target periods while Seconds stays in seconds. The tolerance
    // leaves room for the shortened period, as 16666 * 60 / 1000000 is 0.99996.
    EXPECT_NEAR(Deltas.back(), 1.0f, 1e-4);
    EXPECT_NEAR(timer->Seconds, 1.0f / 60, 1e-5);
}

TEST_F(VexelTimerTest, TargetAboveTheClockFrequencyDoesNotDivideByZero)
{
    Clock.HasCounter = false; // 1000 counts per second
    auto timer = MakeTimer();
    timer->SetMaxFPS(0);
    // 1000 / 5000 is 0 in whole numbers, so the period has to be held at one count or more. Three
    // milliseconds then give a Delta of 3.
    timer->SetTargetFPS(5000);
    timer->SetEnabled(true);
    Clock.Milliseconds += 3;
    bool done = true;
    timer->Tick(done);
    ASSERT_EQ(Deltas.size(), 1u);
    EXPECT_FLOAT_EQ(Deltas.back(), 3.0f);
}

TEST_F(VexelTimerTest, FPSCountsTicksOfTheLastWindow)
{
    auto timer = MakeTimer();
    timer->SetMaxFPS(0);
    timer->SetEnabled(true);
    // The fourth pass brings the window to 1000000 counts and closes it with three ticks; its own
    // tick opens the next window, which the one-second pass closes with a count of 1. The passes
    // are longer than the 0.1 s clamp, so the window must run on real counts, not on clamped
    // deltas.
    for (int i = 0; i < 4; ++i)
        Pass(*timer, 250000);
    EXPECT_EQ(timer->FPS, 3) << "the pass that closes the window counts in the next one";
    Pass(*timer, 1000000);
    EXPECT_EQ(timer->FPS, 1);
}

TEST_F(VexelTimerTest, ModeChangesInstallAndRemoveTheIdleHandler)
{
    Platform::Application& app = Platform::Application::Instance();
    auto timer = MakeTimer();
    auto handler = timer->OnTimer;
    timer->OnTimer = nullptr;
    timer->SetEnabled(true);
    EXPECT_FALSE(app.OnIdle) << "no OnTimer, no idle handler";
    timer->OnTimer = handler;
    EXPECT_FALSE(app.OnIdle) << "assigning OnTimer does not update the mode";
    // Enabled is already true, so setting it again would change nothing. Going through false makes
    // the timer work out its mode anew and find the handler.
    timer->SetEnabled(false);
    timer->SetEnabled(true);
    EXPECT_TRUE(app.OnIdle);

    timer->SetLossyMode(true); // TargetFPS 0: neither timer nor idle handler
    EXPECT_FALSE(app.OnIdle);
    timer->SetLossyMode(false);
    EXPECT_TRUE(app.OnIdle);

    timer->SetEnabled(false);
    bool marker = false;
    // A foreign handler is put in place while the timer is off. If the repeated SetEnabled(false)
    // ran the mode update, it would take this handler away.
    app.OnIdle = [&marker](bool&) { marker = true; };
    timer->SetEnabled(false); // unchanged: no mode update
    ASSERT_TRUE(app.OnIdle);
    bool done = true;
    app.OnIdle(done);
    EXPECT_TRUE(marker);

    timer.reset();
    EXPECT_FALSE(app.OnIdle) << "destruction leaves no idle handler";
}

TEST_F(VexelTimerTest, SavedIdleHandlerRunsLastWithTheSameDoneFlag)
{
    Platform::Application& app = Platform::Application::Instance();
    std::vector<std::string> order;
    bool seenDone = true;
    // In place before the timer is enabled, because the timer has to find it there to save and
    // chain it.
    app.OnIdle = [&](bool& done) {
        order.push_back("saved");
        seenDone = done;
    };
    auto timer = MakeTimer();
    timer->SetMaxFPS(0);
    timer->OnTimer = [&](TVexelTimer&) { order.push_back("tick"); };
    timer->SetEnabled(true);
    bool done = true;
    // Called through the application, so this runs whatever the timer installed. The saved handler
    // sees done already false, which means the tick cleared the flag first.
    app.OnIdle(done);
    EXPECT_EQ(order, (std::vector<std::string>{"tick", "saved"}));
    EXPECT_FALSE(seenDone);

    timer->SetEnabled(false);
    order.clear();
    timer->Tick(done);
    EXPECT_TRUE(order.empty()) << "a disabled pass does not chain";
}

TEST_F(VexelTimerTest, MillisecondFallbackUsesOneMillisecondResolutionAndSurvivesWrap)
{
    Clock.HasCounter = false;
    // 16 below the wrap, so adding 32 lands on 16. The difference has to be taken in 32 unsigned
    // bits to come out as 32 ms, or 0.032 s.
    Clock.Milliseconds = 0xFFFFFFF0u;
    {
        auto timer = MakeTimer();
        EXPECT_FALSE(timer->HasPerformanceCounter());
        EXPECT_EQ(timer->GetFrequency(), 1000);
        EXPECT_EQ(Clock.BeginPeriods, 1);
        timer->SetMaxFPS(0);
        timer->SetEnabled(true);
        Clock.Milliseconds += 32; // wraps past zero
        bool done = true;
        timer->Tick(done);
        ASSERT_EQ(Deltas.size(), 1u);
        EXPECT_FLOAT_EQ(Deltas.back(), 0.032f);
    }
    // Read after the inner scope has destroyed the timer, since its end is what pairs EndPeriod
    // with the BeginPeriod above.
    EXPECT_EQ(Clock.EndPeriods, 1);
}

TEST_F(VexelTimerTest, IdleModeKeepsTheLoopSpinningAndAnExceptionReachesTheLoopHandler)
{
    Platform::Application& app = Platform::Application::Instance();
    std::vector<std::string> errors;
    // The handler also ends the loop, so HandleMessage does not go on to wait.
    app.OnException = [&](const std::exception& e) {
        errors.push_back(e.what());
        app.Terminate();
    };
    int passes = 0;
    auto timer = MakeTimer();
    timer->SetMaxFPS(0);
    timer->OnTimer = [&](TVexelTimer&) {
        // The third tick throws, the loop hands the exception to OnException, and Terminate makes
        // HandleMessage return false. That is what ends the loop below after exactly three passes.
        if (++passes == 3)
            throw std::runtime_error("tick failed");
    };
    timer->SetEnabled(true);
    app.ClearTerminate();
    app.ProcessMessages(); // drain
    // Each turn with an empty queue idles; done stays False, so the loop never waits.
    while (app.HandleMessage()) {}
    EXPECT_EQ(passes, 3);
    EXPECT_EQ(errors, (std::vector<std::string>{"tick failed"}));
    // Both the flag and the handler live on in the shared application, and the handler refers to
    // locals of this test.
    app.ClearTerminate();
    app.OnException = nullptr;
}

// Pumps the queue until the count reaches the goal or two seconds have passed.
static void WaitForTicks(const int& ticks, int goal)
{
    // The count is taken by reference because it grows inside ProcessMessages. The final check
    // demands the exact goal, so an extra tick from one pump fails as well as a missing one.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (ticks < goal && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        Platform::Application::Instance().ProcessMessages();
    }
    ASSERT_EQ(ticks, goal);
}

TEST_F(VexelTimerTest, LossyModeTicksFromTheTimerCoalescedAndGuarded)
{
    Platform::Application& app = Platform::Application::Instance();
    std::vector<std::string> errors;
    app.OnException = [&](const std::exception& e) { errors.push_back(e.what()); };
    // Without a clock argument the timer runs on real time, so the checks below use bounds and
    // waiting instead of exact deltas.
    auto timer = std::make_unique<TVexelTimer>(nullptr);
    int ticks = 0;
    timer->OnTimer = [&](TVexelTimer&) {
        ++ticks;
        if (ticks == 2)
            throw std::runtime_error("lossy tick failed");
    };
    timer->SetTargetFPS(200); // 5 ms
    timer->SetLossyMode(true);
    timer->SetEnabled(true);
    EXPECT_FALSE(app.OnIdle);

    // 60 ms hold about twelve periods of 5 ms, yet a single pump may deliver one tick at most. Its
    // Delta then covers the whole wait, well above 1.5 periods.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    app.ProcessMessages();
    EXPECT_LE(ticks, 1) << "many timer periods, at most one pending tick";
    WaitForTicks(ticks, 1);
    EXPECT_GT(timer->Delta, 1.5f) << "Delta counts periods";

    WaitForTicks(ticks, 2);
    EXPECT_EQ(errors, (std::vector<std::string>{"lossy tick failed"}));

    timer->SetEnabled(false);
    // Pumped once before the count is noted, so that a tick already on its way cannot be mistaken
    // for one made after the stop.
    app.ProcessMessages();
    int stopped = ticks;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    app.ProcessMessages();
    EXPECT_EQ(ticks, stopped);
    timer.reset();
    app.ProcessMessages();
    app.OnException = nullptr;
}

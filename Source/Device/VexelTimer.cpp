#include "VexelTimer.h"

#include "PlatformApplication.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <exception>
#include <map>
#include <mutex>

namespace
{
class SystemClock : public TVexelClock
{
public:
    bool PerformanceFrequency(int64_t& frequency) override
    {
        frequency = static_cast<int64_t>(SDL_GetPerformanceFrequency());
        return frequency > 0;
    }
    int64_t PerformanceCount() override { return static_cast<int64_t>(SDL_GetPerformanceCounter()); }
    uint32_t MillisecondTime() override { return SDL_GetTicks(); }
};

// Lossy-mode ticks arrive on SDL's timer thread. Like the window timer message they are
// coalesced: a timer posts its user event only when none of its own is pending. The table
// is keyed by the timer's code, so a callback that runs after the timer is gone finds
// nothing and does nothing.
std::mutex& PendingLock()
{
    static std::mutex lock;
    return lock;
}

std::map<int32_t, bool>& PendingTicks()
{
    static std::map<int32_t, bool> pending;
    return pending;
}

int32_t NextLossyCode()
{
    static int32_t next = 0x56580000; // tells our ticks apart from other user events
    return ++next;
}

Uint32 LossyCallback(Uint32 interval, void* param)
{
    const auto code = static_cast<int32_t>(reinterpret_cast<intptr_t>(param));
    std::lock_guard guard(PendingLock());
    auto it = PendingTicks().find(code);
    if (it != PendingTicks().end() && !it->second) {
        it->second = true;
        Platform::Application::Instance().PostUserEvent(code);
    }
    return interval;
}

float Ratio(int64_t counts, int64_t per)
{
    return static_cast<float>(static_cast<long double>(counts) / static_cast<long double>(per));
}
}

std::unique_ptr<TVexelClock> MakeSystemClock() { return std::make_unique<SystemClock>(); }

TVexelTimer::TVexelTimer(Platform::TComponent* owner, std::unique_ptr<TVexelClock> clock)
    : Platform::TComponent(owner), Clock(clock ? std::move(clock) : MakeSystemClock())
{
    int64_t frequency = 0;
    PerformanceCounter = Clock->PerformanceFrequency(frequency) && frequency > 0;
    if (PerformanceCounter) {
        Frequency = frequency;
    } else {
        Clock->BeginPeriod();
        Frequency = 1000;
        LastMilliseconds = Clock->MillisecondTime();
        MillisecondCount = LastMilliseconds;
    }
    SetMinFPS(10);
    SetMaxFPS(120);
    SetFPSWarningFrames(10);

    Platform::Application& app = Platform::Application::Instance();
    LossyCode = NextLossyCode();
    ListenerId = app.AddEventListener([this](const SDL_Event& event) { HandleEvent(event); });
    SavedOnIdle = app.OnIdle;
}

TVexelTimer::~TVexelTimer()
{
    if (!PerformanceCounter)
        Clock->EndPeriod();
    StopLossyTimer();
    Platform::Application& app = Platform::Application::Instance();
    app.RemoveEventListener(ListenerId);
    // Kept as the framework did it: no idle handler afterwards, not the saved one.
    app.OnIdle = nullptr;
}

void TVexelTimer::SetEnabled(bool value)
{
    if (value == Enabled)
        return;
    Enabled = value;
    if (value) {
        LastTick = ReadCount();
        SecondStart = LastTick;
        FrameCount = 0;
        FPS = 0;
    }
    UpdateMode();
}

void TVexelTimer::SetTargetFPS(int32_t value)
{
    if (value == TargetFPS)
        return;
    TargetFPS = value;
    if (value > 0) {
        // A rate above the clock's frequency would make a period of 0 counts.
        TicksPerTarget = std::max<int64_t>(Frequency / value, 1);
        TimerInterval = 1000 / value;
    }
    UpdateMode();
}

void TVexelTimer::SetMaxFPS(int32_t value)
{
    if (value == MaxFPS)
        return;
    MaxFPS = value;
    if (value > 0)
        MinTicks = Frequency / value;
}

void TVexelTimer::SetMinFPS(int32_t value)
{
    if (value == MinFPS)
        return;
    MinFPS = value;
    if (value > 0)
        MaxTicks = Frequency / value;
}

void TVexelTimer::SetFPSWarningFrames(int32_t value)
{
    if (value == FPSWarningFrames)
        return;
    FPSWarningFrames = value;
    SlowFrames = 0;
    FPSWarning = false;
}

void TVexelTimer::SetLossyMode(bool value)
{
    LossyMode = value;
    UpdateMode();
}

void TVexelTimer::UpdateMode()
{
    Platform::Application& app = Platform::Application::Instance();
    StopLossyTimer();
    const bool active = Enabled && static_cast<bool>(OnTimer);
    if (LossyMode) {
        if (TargetFPS > 0 && active)
            StartLossyTimer();
        app.OnIdle = nullptr;
    } else if (active) {
        app.OnIdle = [this](bool& done) { Tick(done); };
    } else {
        app.OnIdle = nullptr;
    }
}

void TVexelTimer::StartLossyTimer()
{
    if (SDL_WasInit(SDL_INIT_TIMER) == 0 && SDL_InitSubSystem(SDL_INIT_TIMER) != 0)
        return;
    // Registers the event type on this thread before the timer thread posts one.
    Platform::Application::Instance().UserEventType();
    {
        std::lock_guard guard(PendingLock());
        PendingTicks()[LossyCode] = false;
    }
    // An interval of 0 ms (TargetFPS above 1000) would stop an SDL timer; use 1 ms.
    const auto interval = static_cast<Uint32>(std::max(TimerInterval, 1));
    LossyTimer = SDL_AddTimer(interval, LossyCallback, reinterpret_cast<void*>(static_cast<intptr_t>(LossyCode)));
}

void TVexelTimer::StopLossyTimer()
{
    if (LossyTimer != 0) {
        SDL_RemoveTimer(LossyTimer);
        LossyTimer = 0;
    }
    std::lock_guard guard(PendingLock());
    PendingTicks().erase(LossyCode);
}

void TVexelTimer::HandleEvent(const SDL_Event& event)
{
    Platform::Application& app = Platform::Application::Instance();
    if (event.type != app.UserEventType() || event.user.code != LossyCode)
        return;
    {
        std::lock_guard guard(PendingLock());
        auto it = PendingTicks().find(LossyCode);
        if (it == PendingTicks().end())
            return; // the timer was stopped after this event was posted
        it->second = false;
    }
    try {
        bool done = true;
        Tick(done);
    } catch (const std::exception& error) {
        app.HandleException(error);
    }
}

int64_t TVexelTimer::ReadCount()
{
    if (PerformanceCounter)
        return Clock->PerformanceCount();
    // The millisecond clock is 32 bits wide; its differences are added up so a wrap
    // does not make the elapsed time negative.
    const uint32_t now = Clock->MillisecondTime();
    MillisecondCount += static_cast<uint32_t>(now - LastMilliseconds);
    LastMilliseconds = now;
    return MillisecondCount;
}

void TVexelTimer::Tick(bool& done)
{
    if (!Enabled)
        return;
    done = false;
    CurrentCount = ReadCount();
    if (CurrentCount - SecondStart >= Frequency) {
        FPS = FrameCount;
        FrameCount = 0;
        SecondStart = CurrentCount;
    }
    int64_t elapsed = CurrentCount - LastTick;
    if (LossyMode) {
        Delta = Ratio(elapsed, TicksPerTarget);
        Seconds = Ratio(elapsed, Frequency);
        Fire();
    } else if (IdlePass(elapsed)) {
        Fire();
    }
    if (SavedOnIdle)
        SavedOnIdle(done);
}

// Clamp, ceiling and period gate of one idle-mode pass; true when the pass fires.
bool TVexelTimer::IdlePass(int64_t& elapsed)
{
    if (MinFPS > 0 && elapsed > MaxTicks) {
        elapsed = MaxTicks;
        ++SlowFrames;
        if (SlowFrames >= FPSWarningFrames) {
            FPSWarning = true;
            --SlowFrames; // stays one below, so every further clamped pass keeps the warning
        }
    } else {
        FPSWarning = false;
        SlowFrames = 0;
    }
    if (MaxFPS != 0 && elapsed < MinTicks)
        return false;
    if (TargetFPS > 0) {
        if (elapsed < TicksPerTarget)
            return false;
        Delta = Ratio(elapsed, TicksPerTarget);
        Seconds = Ratio(elapsed, Frequency);
        return true;
    }
    Delta = Ratio(elapsed, Frequency);
    Seconds = Delta;
    return true;
}

void TVexelTimer::Fire()
{
    if (OnTimer)
        OnTimer(*this);
    // The real count: time cut off by the clamp is dropped, not carried over.
    LastTick = CurrentCount;
    ++FrameCount;
}

// The frame timer: paces the program's frames from the application's idle loop.
//
// Owns: its clock, its SDL timer in lossy mode, one event listener on the application.
// Calls: Platform::Application (idle handler, user events, exception box).
// Reads: the clock given at creation (SDL's performance counter by default).
//
// Idle mode installs Tick as the application's idle handler, keeps the loop spinning and
// fires OnTimer when enough counts have passed: at most 1/MinFPS s are counted per tick and
// the time cut off by that clamp is lost; ticks are at least 1/MaxFPS s apart. Lossy mode
// ticks from a periodic SDL timer whose ticks are coalesced into one pending user event.
#pragma once

#include "PlatformComponent.h"

#include <cstdint>
#include <functional>
#include <memory>

union SDL_Event;

// The time source of the timer; a test hands in its own.
class TVexelClock
{
public:
    virtual ~TVexelClock() = default;
    // True with the counts per second when a high-resolution counter exists.
    virtual bool PerformanceFrequency(int64_t& frequency) = 0;
    virtual int64_t PerformanceCount() = 0;
    // The millisecond clock of the fall-back path (wraps at 2^32).
    virtual uint32_t MillisecondTime() = 0;
    // Raise and lower the millisecond clock's resolution to 1 ms.
    virtual void BeginPeriod() {}
    virtual void EndPeriod() {}
};

// SDL's performance counter and millisecond ticks.
std::unique_ptr<TVexelClock> MakeSystemClock();

class TVexelTimer : public Platform::TComponent
{
public:
    using NotifyEvent = std::function<void(TVexelTimer& sender)>;

    // Disabled; MinFPS 10, MaxFPS 120, FPSWarningFrames 10. nullptr clock = the system clock.
    explicit TVexelTimer(Platform::TComponent* owner, std::unique_ptr<TVexelClock> clock = nullptr);
    // Ends the 1 ms resolution if used, stops the SDL timer and leaves the application with
    // no idle handler (whatever handler it has then).
    ~TVexelTimer() override;

    bool GetEnabled() const { return Enabled; }
    // On True restarts the clocks (the first tick measures from now; FPS reads 0).
    void SetEnabled(bool value);
    int32_t GetTargetFPS() const { return TargetFPS; }
    // A positive rate gates ticks to whole periods and makes Delta count periods.
    void SetTargetFPS(int32_t value);
    int32_t GetMinFPS() const { return MinFPS; }
    // A positive rate clamps the counted time of one tick to 1/value s.
    void SetMinFPS(int32_t value);
    int32_t GetMaxFPS() const { return MaxFPS; }
    // Non-zero: ticks are at least 1/value s apart. A negative value keeps the last
    // positive ceiling in force, as the pass tests only for 0.
    void SetMaxFPS(int32_t value);
    int32_t GetFPSWarningFrames() const { return FPSWarningFrames; }
    void SetFPSWarningFrames(int32_t value);
    bool GetLossyMode() const { return LossyMode; }
    // Stores the mode, even unchanged, and updates the installed handler.
    void SetLossyMode(bool value);

    // Plain field: assigning it installs nothing, so set it before enabling.
    NotifyEvent OnTimer;

    // Results of the last tick, written before OnTimer runs.
    float Delta = 0;   // seconds, or periods of TargetFPS (TargetFPS positive or lossy mode)
    float Seconds = 0; // seconds
    int32_t FPS = 0;   // ticks fired in the last window of at least one second
    bool FPSWarning = false;

    bool HasPerformanceCounter() const { return PerformanceCounter; }
    int64_t GetFrequency() const { return Frequency; }
    int64_t GetLastTick() const { return LastTick; }

    // One pass with the shape of the application's idle handler: done is set False (keep
    // spinning) unless the timer is disabled; the handler saved at creation runs last.
    void Tick(bool& done);

private:
    void UpdateMode();
    void StartLossyTimer();
    void StopLossyTimer();
    void HandleEvent(const SDL_Event& event);
    int64_t ReadCount();
    bool IdlePass(int64_t& elapsed);
    void Fire();

    std::unique_ptr<TVexelClock> Clock;
    std::function<void(bool&)> SavedOnIdle;
    bool PerformanceCounter = false;
    int64_t Frequency = 1000;
    int64_t LastTick = 0;
    int64_t CurrentCount = 0;
    int64_t SecondStart = 0;
    int32_t FrameCount = 0;
    int32_t SlowFrames = 0;

    bool Enabled = false;
    int32_t TargetFPS = 0;
    int32_t MinFPS = 0;
    int32_t MaxFPS = 0;
    int32_t FPSWarningFrames = 0;
    bool LossyMode = false;

    // Derived counts, kept 64-bit so a fast counter cannot overflow them.
    int64_t TicksPerTarget = 1;
    int64_t MaxTicks = 0;
    int64_t MinTicks = 0;
    int32_t TimerInterval = 1;

    // The fall-back clock's 32-bit readings, widened across wraps.
    uint32_t LastMilliseconds = 0;
    int64_t MillisecondCount = 0;

    int32_t LossyCode = 0;
    int32_t LossyTimer = 0;
    int ListenerId = 0;
};

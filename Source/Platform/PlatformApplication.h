// The application object: title, message loop with idle processing, a "process pending
// messages" call for long operations, terminate requests, and the default exception
// handler that shows the message in a box and lets the loop go on. Also: the way out on a
// second stop signal, and whether SDL's video found a display.
//
// The loop: dispatch every pending event to the listeners; when none is left, run the idle
// polls and then the idle handler; if it leaves done False the loop spins on without waiting, otherwise it
// waits for the next event. Terminate only sets a flag; Run returns when it next looks.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

union SDL_Event;

namespace Platform
{
class Application
{
public:
    using IdleHandler = std::function<void(bool& done)>;
    using EventHandler = std::function<void(const SDL_Event& event)>;
    using ExceptionHandler = std::function<void(const std::exception& error)>;

    static Application& Instance();

    std::string Title;
    // Called when the queue is empty; set done False to be called again at once.
    IdleHandler OnIdle;
    // Replaces the default exception box when set.
    ExceptionHandler OnException;

    // Listeners see every event in registration order; returns an id for removal.
    int AddEventListener(EventHandler handler);
    void RemoveEventListener(int id);
    // Polls run at every idle pass before the idle handler, whoever sets that (the network's
    // sockets); returns an id for removal.
    int AddIdlePoll(std::function<void()> poll);
    void RemoveIdlePoll(int id);

    // Runs the loop until Terminate is asked for.
    void Run();
    // One turn of the loop (dispatch or idle, then wait if idle is done); false once terminated.
    bool HandleMessage();
    // Dispatches every pending event; never calls the idle handler and never waits.
    void ProcessMessages();
    // Dispatches only the pending quit, display and window events; input and other events
    // stay queued for later (for long work whose handlers must not start other work).
    void ProcessWindowMessages();

    void Terminate() { TerminateRequested = true; }
    bool Terminated() const { return TerminateRequested; }
    // For tests: forget an earlier terminate request.
    void ClearTerminate() { TerminateRequested = false; }

    // Shows the exception's message in a box captioned with the title (or calls OnException).
    void HandleException(const std::exception& error);

    // An event type of our own, posted from any thread; listeners get it as a user event.
    uint32_t UserEventType();
    // Posts a user event with the given code (thread-safe).
    void PostUserEvent(int32_t code);

private:
    Application() = default;
    bool EnsureEvents();
    void Dispatch(const SDL_Event& event);
    void Idle(bool& done);

    struct Listener
    {
        int Id;
        EventHandler Handler;
    };
    std::vector<Listener> Listeners;
    std::vector<std::pair<int, std::function<void()>>> IdlePolls;
    int NextListenerId = 1;
    std::atomic<bool> TerminateRequested{false};
    bool EventsReady = false;
    uint32_t UserEvent = 0;
};

// With SDL's events up: a second SIGTERM or SIGINT ends the process at once with status
// 128 + its number, whatever the loop is doing; the first still goes to SDL, whose quit
// event ends the loop in order. A signal SDL left alone (default or ignored) is left so.
void EndOnSecondStopSignal();

// With SDL's video up: true when it runs on a driver that shows nothing (offscreen, dummy)
// although SDL_VIDEODRIVER named none, so a window would be invisible.
bool VideoWithoutDisplay();
// The drivers that show nothing.
bool IsHeadlessVideoDriver(const char* driver);

// Ends the process with the given exit code at once (tests install a handler that throws).
[[noreturn]] void Halt(int exitCode);
// Installs the handler Halt calls first; nullptr restores the default (std::exit).
void SetHaltHandler(std::function<void(int exitCode)> handler);
}

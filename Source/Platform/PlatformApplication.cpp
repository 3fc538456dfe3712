/*
 * Pumps SDL events to registered listeners on one shared instance and keeps exceptions from
 * callbacks out of the loop by passing them to HandleException. Run repeats HandleMessage, which
 * dispatches one event, or does an idle pass and may then block for the next event. The two
 * Process calls drain the queue through the same Dispatch, so a quit seen there also ends Run. The
 * stop-signal part chains in front of handlers that are already installed, so it has to run after
 * SDL has set up its own.
 */
#include "PlatformApplication.h"

#include "PlatformMessageBox.h"

#include <SDL2/SDL.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace Platform
{
namespace
{
std::function<void(int)> HaltHandler;

// What the default handler shows for a failure that carries no message of its own.
std::runtime_error UnknownError() { return std::runtime_error("Unknown exception"); }
}

Application& Application::Instance()
{
    static Application instance;
    return instance;
}

int Application::AddEventListener(EventHandler handler)
{
    // Listeners and idle polls draw ids from one counter: a listener added first gets 1, a poll
    // added next gets 2.
    Listeners.push_back({NextListenerId, std::move(handler)});
    return NextListenerId++;
}

void Application::RemoveEventListener(int id)
{
    std::erase_if(Listeners, [id](const Listener& l) { return l.Id == id; });
}

int Application::AddIdlePoll(std::function<void()> poll)
{
    IdlePolls.emplace_back(NextListenerId, std::move(poll));
    return NextListenerId++;
}

void Application::RemoveIdlePoll(int id)
{
    std::erase_if(IdlePolls, [id](const auto& p) { return p.first == id; });
}

bool Application::EnsureEvents()
{
    // A failed start is not remembered, so the next call tries again.
    if (!EventsReady)
        EventsReady = SDL_WasInit(SDL_INIT_EVENTS) != 0 || SDL_InitSubSystem(SDL_INIT_EVENTS) == 0;
    return EventsReady;
}

// Because of the copy, a listener removed during dispatch still gets this event, and one added
// gets only later events. The quit flag is set after the listeners ran, so a ClearTerminate inside
// one does not cancel the quit.
void Application::Dispatch(const SDL_Event& event)
{
    // A listener may remove listeners; walk a copy.
    std::vector<Listener> current = Listeners;
    for (const Listener& listener : current) {
        try {
            listener.Handler(event);
        } catch (const std::exception& error) {
            HandleException(error);
        } catch (...) {
            HandleException(UnknownError());
        }
    }
    if (event.type == SDL_QUIT)
        Terminate();
}

void Application::Idle(bool& done)
{
    // True lets the loop block, so without an OnIdle handler it sleeps until an event arrives.
    done = true;
    // A poll may remove polls: each runs from a copy of its own (no list copy every pass).
    for (size_t i = 0; i < IdlePolls.size(); ++i) {
        std::function<void()> poll = IdlePolls[i].second;
        try {
            poll();
        } catch (const std::exception& error) {
            HandleException(error);
        } catch (...) {
            HandleException(UnknownError());
        }
    }
    if (!OnIdle)
        return;
    try {
        OnIdle(done);
    } catch (const std::exception& error) {
        // The handler may have cleared done before throwing; setting it back stops a failing
        // handler from being called again without a wait.
        done = true;
        HandleException(error);
    } catch (...) {
        done = true;
        HandleException(UnknownError());
    }
}

bool Application::HandleMessage()
{
    if (!EnsureEvents())
        return false;
    SDL_Event event;
    if (SDL_PollEvent(&event)) {
        Dispatch(event);
    } else {
        bool done = true;
        Idle(done);
        // A poll or the idle handler may have called Terminate; waiting then would delay the exit
        // until some event came.
        if (done && !Terminated() && SDL_WaitEvent(&event))
            Dispatch(event);
    }
    return !Terminated();
}

void Application::Run()
{
    while (!Terminated())
        HandleMessage();
}

void Application::ProcessMessages()
{
    if (!EnsureEvents())
        return;
    SDL_Event event;
    while (SDL_PollEvent(&event))
        Dispatch(event);
}

void Application::ProcessWindowMessages()
{
    if (!EnsureEvents())
        return;
    // SDL_PeepEvents does not gather new input itself, so the queue is filled first.
    SDL_PumpEvents();
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_QUIT, SDL_SYSWMEVENT) == 1)
        Dispatch(event);
}

void Application::HandleException(const std::exception& error)
{
    if (OnException) {
        OnException(error);
        return;
    }
    ShowMessageBox(Title, error.what(), MessageBoxKind::mkError, MessageBoxButtons::mbOk);
}

uint32_t Application::UserEventType()
{
    if (UserEvent == 0) {
        EnsureEvents();
        Uint32 type = SDL_RegisterEvents(1);
        // SDL returns the largest Uint32 when no event types are left; the plain SDL_USEREVENT
        // then serves.
        UserEvent = type == static_cast<Uint32>(-1) ? static_cast<uint32_t>(SDL_USEREVENT) : type;
    }
    return UserEvent;
}

void Application::PostUserEvent(int32_t code)
{
    SDL_Event event{};
    event.type = UserEventType();
    event.user.code = code;
    SDL_PushEvent(&event);
}

namespace
{
constexpr int kStopSignals[] = {SIGINT, SIGTERM};
struct sigaction StopHandlers[2];         // ours, per signal
struct sigaction PreviousStopHandlers[2]; // SDL's, which turn the signal into a quit event
std::atomic<int> StopSignalsSeen{0};
static_assert(std::atomic<int>::is_always_lock_free, "used from a signal handler");

int StopSlot(int signal) { return signal == SIGINT ? 0 : 1; }

// Async-signal-safe only.
void OnStopSignal(int signal, siginfo_t* info, void* context)
{
    // The count is shared by both signals: SIGINT followed by SIGTERM exits with 128 + 15 = 143.
    // _exit skips exit handlers and static destructors, which must not run inside a signal
    // handler.
    if (StopSignalsSeen.fetch_add(1) > 0)
        _exit(128 + signal);
    // The signal may land between a failed call and its errno check in the interrupted code.
    const int savedErrno = errno;
    const struct sigaction& previous = PreviousStopHandlers[StopSlot(signal)];
    if ((previous.sa_flags & SA_SIGINFO) != 0)
        previous.sa_sigaction(signal, info, context);
    else
        previous.sa_handler(signal);
    // SDL's handler sets itself again; ours goes back in front of it.
    sigaction(signal, &StopHandlers[StopSlot(signal)], nullptr);
    errno = savedErrno;
}
}

void EndOnSecondStopSignal()
{
    for (int signal : kStopSignals) {
        struct sigaction current
        {};
        if (sigaction(signal, nullptr, &current) != 0)
            continue;
        // Finding OnStopSignal already in place counts as not handled, so a repeated call changes
        // nothing; saved as its own predecessor, it would call itself and exit on the first
        // signal.
        const bool handled = (current.sa_flags & SA_SIGINFO) != 0
                                 ? current.sa_sigaction != OnStopSignal
                                 : current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN;
        if (!handled)
            continue;
        struct sigaction& ours = StopHandlers[StopSlot(signal)];
        ours = {};
        ours.sa_sigaction = OnStopSignal;
        // SA_RESETHAND would drop this handler after one signal, and SA_NODEFER would let the
        // signal interrupt its own handler. The mask below holds back both signals meanwhile.
        ours.sa_flags = (current.sa_flags & ~(SA_RESETHAND | SA_NODEFER)) | SA_SIGINFO;
        sigemptyset(&ours.sa_mask);
        for (int other : kStopSignals)
            sigaddset(&ours.sa_mask, other);
        // Stored before installing, since a signal may arrive right after and the handler calls
        // through this entry.
        PreviousStopHandlers[StopSlot(signal)] = current;
        sigaction(signal, &ours, nullptr);
    }
}

bool IsHeadlessVideoDriver(const char* driver)
{
    return driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

bool VideoWithoutDisplay()
{
    const char* named = SDL_getenv("SDL_VIDEODRIVER");
    // An empty variable counts as unset. If the user names "offscreen", the result is false,
    // because the invisible window was asked for.
    return (named == nullptr || *named == 0) && IsHeadlessVideoDriver(SDL_GetCurrentVideoDriver());
}

void Halt(int exitCode)
{
    // A handler that throws leaves Halt this way; one that returns still falls through to
    // std::exit, so Halt never returns normally.
    if (HaltHandler)
        HaltHandler(exitCode);
    std::exit(exitCode);
}

void SetHaltHandler(std::function<void(int exitCode)> handler) { HaltHandler = std::move(handler); }
}

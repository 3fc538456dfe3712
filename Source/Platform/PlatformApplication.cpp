/*
 * Runs the SDL event loop: each turn dispatches one event or, with the queue empty, makes an idle
 * pass and may then block for the next event. Exceptions thrown by listeners, polls and the idle
 * handler are caught around the single call and handed to HandleException; once that returns, the
 * remaining handlers still run. The two Process calls drain events from inside long work without
 * an idle pass. SDL's event subsystem is started on first need.
 */
#include "PlatformApplication.h"

#include "PlatformMessageBox.h"

#include <SDL2/SDL.h>

#include <cstdlib>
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
    // Listeners and idle polls draw ids from the same counter, so an id never occurs in both
    // lists.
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
    // A subsystem that is already running is used as it is. After a failed start the flag stays
    // false, so the next call tries again.
    if (!EventsReady)
        EventsReady = SDL_WasInit(SDL_INIT_EVENTS) != 0 || SDL_InitSubSystem(SDL_INIT_EVENTS) == 0;
    return EventsReady;
}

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
    // Preset so that the loop goes on to wait when no OnIdle is set.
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
        // The handler may have cleared done before it threw; left so, the loop would call it again
        // at once.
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
        // A poll or the idle handler may have asked to terminate; waiting then would hold up the
        // exit until another event came.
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
    // SDL_PeepEvents does not gather input from the system itself, so the queue is filled first.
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
        // SDL_RegisterEvents returns the largest Uint32 when no type is left; SDL_USEREVENT then
        // serves instead.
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

void Halt(int exitCode)
{
    // A handler that returns falls through to std::exit, so Halt is left only by an exception or
    // by the end of the process.
    if (HaltHandler)
        HaltHandler(exitCode);
    std::exit(exitCode);
}

void SetHaltHandler(std::function<void(int exitCode)> handler) { HaltHandler = std::move(handler); }
}

#include "PlatformMessageBox.h"

#include "PlatformApplication.h"

#include <SDL2/SDL.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <mutex>

namespace Platform
{
namespace
{
// The process whose children are bound while a box is shown; 0 when none is.
std::atomic<pid_t> BindingParent{0};

// Runs in every child right after a fork: while a box is shown, the child gets SIGKILL
// when its parent ends (and ends at once if the parent has ended already).
void BindChildToParent()
{
    const pid_t parent = BindingParent.load();
    if (parent == 0)
        return;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Checked after prctl, since a parent that ended before that call sends no signal any more; a
    // changed parent id reveals this case.
    if (getppid() != parent)
        _exit(1);
}

class BindingScope
{
public:
    BindingScope()
    {
        static std::once_flag registered;
        // A fork handler cannot be removed, so it is registered once and does nothing while
        // BindingParent is 0.
        std::call_once(registered, [] { pthread_atfork(nullptr, nullptr, BindChildToParent); });
        BindingParent = getpid();
    }
    // Scopes do not nest: the end of an inner one also ends the outer binding.
    ~BindingScope() { BindingParent = 0; }
    BindingScope(const BindingScope&) = delete;
    BindingScope& operator=(const BindingScope&) = delete;
};

// A box needs a real display; the offscreen and dummy drivers have none.
bool HasDisplay()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    if (IsHeadlessVideoDriver(driver != nullptr ? driver : SDL_getenv("SDL_VIDEODRIVER")))
        return false;
    return SDL_getenv("DISPLAY") != nullptr || SDL_getenv("WAYLAND_DISPLAY") != nullptr;
}

class DefaultSink : public MessageBoxSink
{
public:
    void Show(const MessageBoxRequest& request) override
    {
        bool shown = false;
        if (HasDisplay())
            RunBoundToProcess([&] { shown = ShowSdlBox(request); });
        if (shown)
            return;
        std::fprintf(stderr, "[%s] %s\n", request.Caption.c_str(), request.Text.c_str());
    }

private:
    static bool ShowSdlBox(const MessageBoxRequest& request)
    {
        Uint32 flags = request.Kind == MessageBoxKind::mkError     ? SDL_MESSAGEBOX_ERROR
                       : request.Kind == MessageBoxKind::mkWarning ? SDL_MESSAGEBOX_WARNING
                                                                   : SDL_MESSAGEBOX_INFORMATION;
        // OK must stay first, because a box with one button uses only the first element.
        SDL_MessageBoxButtonData buttons[2] = {
            {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "OK"},
            {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 2, "Cancel"},
        };
        SDL_MessageBoxData data{};
        data.flags = flags;
        data.title = request.Caption.c_str();
        data.message = request.Text.c_str();
        data.numbuttons = request.Buttons == MessageBoxButtons::mbOkCancel ? 2 : 1;
        data.buttons = buttons;
        int pressed = 0;
        return SDL_ShowMessageBox(&data, &pressed) == 0;
    }
};

DefaultSink Default;
MessageBoxSink* Current = &Default;
}

void ShowMessageBox(const std::string& caption, const std::string& text, MessageBoxKind kind, MessageBoxButtons buttons)
{
    Current->Show({caption, text, kind, buttons});
}

MessageBoxSink* SetMessageBoxSink(MessageBoxSink* sink)
{
    // The default is reported as nullptr, so handing the result back to this function restores
    // whatever was there before.
    MessageBoxSink* previous = Current == &Default ? nullptr : Current;
    Current = sink != nullptr ? sink : &Default;
    return previous;
}

void RunBoundToProcess(const std::function<void()>& show)
{
    BindingScope scope;
    show();
}
}

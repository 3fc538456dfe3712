// Program entry: the application titled "Morvale", the main window, the engine's log
// (which has no window here), and the message loop, which ticks the game whenever it is
// idle until the window closes or the menu's QUIT ends it. With no display it says so and
// ends with status 1; a second SIGTERM or SIGINT ends it at once. While the window's GL
// driver loads, the start-up's heap is faulted in and fontconfig loads, on threads of their own.
#include "Karst3DFont.h"
#include "Karst3DLog.h"
#include "Main.h"
#include "PlatformApplication.h"
#include "PlatformMessageBox.h"
#include "PlatformStartupHeap.h"
#include "VexelAudio.h"

#include <SDL2/SDL.h>

#include <cstdio>

namespace
{
// About what the main thread's start-up adds to the heap by the first menu frame.
constexpr size_t kStartupHeapBytes = size_t(48) << 20;
}

int main(int /*argc*/, char** /*argv*/)
{
    // Faulted in while the window's GL driver loads; the engine's start-up allocates from it.
    Platform::StartupHeap startupHeap(kStartupHeapBytes);
    LoadFontConfigAhead(); // the GUI's fonts look their faces up once the window is made
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
        std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
        return 1;
    }
    Platform::Application& application = Platform::Application::Instance();
    application.Title = "Morvale";
    // SDL falls back to a driver that shows nothing; the game would run unseen.
    if (Platform::VideoWithoutDisplay()) {
        Platform::ShowMessageBox(application.Title, "No display to open the game's window on");
        SDL_Quit();
        return 1;
    }
    Platform::EndOnSecondStopSignal();
    OpenAudioDeviceAhead(); // the engine's sound takes it up; it opens while the window is made
    int result = 0;
    {
        TMainForm form;
        Karst3DLogForm();
        const bool created = form.CreateWindow();
        startupHeap.Release();
        if (created) {
            SDL_StartTextInput();
            form.FormShow();
            application.Run();
        } else {
            std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
            result = 1;
        }
    }
    SDL_Quit();
    return result;
}

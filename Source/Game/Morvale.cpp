// Program entry: the application titled "Morvale", the main window, the engine's log
// (which has no window here), and the message loop, which ticks the game whenever it is
// idle until the window closes or the menu's QUIT ends it.
#include "Karst3DLog.h"
#include "Main.h"
#include "PlatformApplication.h"

#include <SDL2/SDL.h>

#include <cstdio>

int main(int /*argc*/, char** /*argv*/)
{
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
        std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
        return 1;
    }
    Platform::Application& application = Platform::Application::Instance();
    application.Title = "Morvale";
    int result = 0;
    {
        TMainForm form;
        Karst3DLogForm();
        if (form.CreateWindow()) {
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

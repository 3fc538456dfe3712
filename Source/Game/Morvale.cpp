// Program entry for now: the application title, the main window, the engine created and
// initialised on it (800 x 600, 32 bits per pixel, windowed), and the message loop, which
// runs one engine frame whenever it is idle, until the window closes. A resize gives the
// screen the new client size and resets the device.
#include "Karst3DEngine.h"
#include "Karst3DLog.h"
#include "VexelScreen.h"
#include "PlatformApplication.h"
#include "PlatformComponent.h"
#include "PlatformFiles.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <memory>

namespace
{
constexpr int kWidth = 800;
constexpr int kHeight = 600;

// The main window's component: owner of the screen.
class MainWindow : public Platform::TComponent
{
public:
    MainWindow() : Platform::TComponent(nullptr) {}
};
}

int main(int /*argc*/, char** /*argv*/)
{
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
        std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
        return 1;
    }
    Platform::Application& application = Platform::Application::Instance();
    application.Title = "Morvale";
    Karst3DLogForm();

    SDL_Window* window = SDL_CreateWindow(application.Title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE);
    if (window == nullptr) {
        std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    {
        MainWindow mainWindow;
        auto engine = std::make_unique<TKarst3D_Engine>(&mainWindow, Platform::ExecutableFolder());
        EngineInstance = engine.get();
        engine->Initialize(window, kWidth, kHeight, 32);

        int resizeListener = application.AddEventListener([&engine](const SDL_Event& event) {
            if (event.type != SDL_WINDOWEVENT || event.window.event != SDL_WINDOWEVENT_SIZE_CHANGED)
                return;
            if (event.window.data1 <= 0 || event.window.data2 <= 0)
                return;
            engine->Screen->Width = event.window.data1;
            engine->Screen->Height = event.window.data2;
            engine->ResetDevice();
        });

        Uint64 last = SDL_GetPerformanceCounter();
        application.OnIdle = [&engine, &last](bool& done) {
            Uint64 now = SDL_GetPerformanceCounter();
            float dt = static_cast<float>(static_cast<double>(now - last) / SDL_GetPerformanceFrequency());
            last = now;
            engine->BeginFrame();
            engine->Frame(dt > 0.1f ? 0.1f : dt);
            engine->EndFrame();
            done = false;
            SDL_Delay(1);
        };
        application.Run();
        application.OnIdle = nullptr;
        application.RemoveEventListener(resizeListener);
        EngineInstance = nullptr;
        engine.reset();
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}

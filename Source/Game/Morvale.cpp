// Program entry: the application titled "Morvale", the main window, the engine's log
// (which has no window here), and the message loop, which ticks the game whenever it is
// idle until the window closes or the menu's QUIT ends it. With no display it says so and
// ends with status 1; a second SIGTERM or SIGINT ends it at once.
#include "Karst3DLog.h"
#include "Main.h"
#include "PlatformApplication.h"
#include "PlatformMessageBox.h"
#include "VexelAudio.h"

#include <SDL2/SDL.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
// The main thread's heap, set aside at once in huge pages where the system gives them on
// asking. Start-up fills some hundred megabytes of it (texture levels, GL's storage, the shader
// compiler's work): in 4 KiB pages each first touch is a fault, in 2 MiB pages one in 512 is.
// Blocks up to 32 MiB come from it, and what is freed stays for the next ones.
void SetUpHeap()
{
    constexpr size_t kReserve = size_t(256) << 20;
    constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, int(2 * kReserve));
    mallopt(M_TOP_PAD, int(kReserve));
    const uintptr_t before = reinterpret_cast<uintptr_t>(sbrk(0));
    void* volatile block = std::malloc(size_t(1) << 20); // grows the heap by the reserve
    std::free(block);
    const uintptr_t after = reinterpret_cast<uintptr_t>(sbrk(0));
    const uintptr_t from = (before + kHugePage - 1) & ~(kHugePage - 1);
    if (before != uintptr_t(-1) && after > from) // else the heap is not at the break
        madvise(reinterpret_cast<void*>(from), after - from, MADV_HUGEPAGE);
}
}

int main(int /*argc*/, char** /*argv*/)
{
    SetUpHeap();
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

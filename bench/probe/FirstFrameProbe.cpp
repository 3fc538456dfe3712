// Loaded into the game by the start-up benchmark (LD_PRELOAD): the game's first buffer swap,
// its first presented frame, is made and then the process ends at once with code 0.
#include <dlfcn.h>
#include <unistd.h>

extern "C" void SDL_GL_SwapWindow(void* window)
{
    using Swap = void (*)(void*);
    if (auto real = reinterpret_cast<Swap>(dlsym(RTLD_NEXT, "SDL_GL_SwapWindow")))
        real(window);
    _exit(0);
}

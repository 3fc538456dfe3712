// Loaded into the game by the start-up benchmark (LD_PRELOAD): the game's first buffer swap,
// its first presented frame, is made and then the process ends at once with code 0. With
// MORVALE_PROBE_CPU_FILE set, the CPU time of the thread that swapped (the main thread) is
// written to that file first, in milliseconds: a figure the machine's load moves far less than
// the time from exec.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

extern "C" void SDL_GL_SwapWindow(void* window)
{
    using Swap = void (*)(void*);
    if (auto real = reinterpret_cast<Swap>(dlsym(RTLD_NEXT, "SDL_GL_SwapWindow")))
        real(window);
    if (const char* path = std::getenv("MORVALE_PROBE_CPU_FILE")) {
        timespec cpu{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
        char text[64];
        const int length = std::snprintf(text, sizeof text, "%.3f\n", cpu.tv_sec * 1e3 + cpu.tv_nsec / 1e6);
        const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0 && length > 0) {
            [[maybe_unused]] const ssize_t written = write(fd, text, size_t(length));
            close(fd);
        }
    }
    _exit(0);
}

// The start-up's heap: a block of the size the main thread's start-up grows the heap by, taken
// at once and faulted in, page by page, on a worker thread while the main thread is busy with
// something else (the GL driver loading), then freed into the heap, so that the start-up's
// allocations find their pages present where each would have stopped the main thread to fault
// it in. Works through glibc's allocator: elsewhere, or where the block cannot be held in the
// heap, it does nothing.
#pragma once

#include <cstddef>
#include <thread>

namespace Platform
{
class StartupHeap
{
public:
    // Takes the block and starts faulting it in; nothing when it cannot.
    explicit StartupHeap(size_t bytes);
    // Releases the block if that has not been done.
    ~StartupHeap();
    StartupHeap(const StartupHeap&) = delete;
    StartupHeap& operator=(const StartupHeap&) = delete;

    // Waits for the worker and frees the block into the heap; later calls do nothing.
    void Release();
    // Whether a block is held (taken and not yet released).
    bool Holding() const { return Block != nullptr; }

private:
    void* Block = nullptr;
    std::thread Worker;
};
}

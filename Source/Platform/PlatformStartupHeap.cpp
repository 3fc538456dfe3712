#include "PlatformStartupHeap.h"

#include <cstdlib>
#include <system_error>
#include <utility>

#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Platform
{
namespace
{
// The most glibc's moving threshold for serving a block from a mapping of its own grows to
// (each freed mapping raises it to the block's size); set once, the threshold stops moving.
constexpr int kMaxMovingMmapThreshold = 4 * 1024 * 1024 * int(sizeof(long));
// Room above the block for what the allocator keeps at the top of the heap.
constexpr size_t kTopRoom = size_t(1) << 20;
// Larger blocks than this would not fit the allocator's int settings.
constexpr size_t kMaxBytes = size_t(1) << 30;

// One write per page, each the page's first fault.
void FaultIn(volatile unsigned char* block, size_t bytes, size_t page)
{
    for (size_t at = 0; at < bytes; at += page)
        block[at] = 0;
}
}

StartupHeap::StartupHeap(size_t bytes)
{
#if defined(__GLIBC__)
    const long page = sysconf(_SC_PAGESIZE);
    if (bytes == 0 || bytes > kMaxBytes || page <= 0)
        return;
    // The block comes from the heap, not from a mapping of its own (which freeing would unmap),
    // and once freed stays there, also where it joins the top of the heap.
    const int limit = int(bytes + kTopRoom);
    if (mallopt(M_MMAP_THRESHOLD, limit) != 1 || mallopt(M_TRIM_THRESHOLD, limit) != 1)
        return;
    Block = std::malloc(bytes);
    if (Block == nullptr)
        return;
    try {
        Worker = std::thread(FaultIn, static_cast<volatile unsigned char*>(Block), bytes, size_t(page));
    } catch (const std::system_error&) {
        Release(); // no thread: the block goes back as it is
    }
#else
    (void)bytes;
#endif
}

StartupHeap::~StartupHeap() { Release(); }

void StartupHeap::Release()
{
    if (Worker.joinable())
        Worker.join();
    if (Block == nullptr)
        return;
    std::free(std::exchange(Block, nullptr));
#if defined(__GLIBC__)
    // Blocks from the largest the moving threshold would keep in the heap up have mappings of
    // their own again, so that big buffers made and freed again and again (a level's images)
    // take pages the heap has; the trim threshold stays, so the block is kept whole.
    mallopt(M_MMAP_THRESHOLD, kMaxMovingMmapThreshold);
#endif
}
}

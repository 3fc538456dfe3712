#include "HeapMeter.h"

#if defined(__SANITIZE_ADDRESS__)
#define MORVALE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MORVALE_ASAN 1
#endif
#endif

#ifdef MORVALE_ASAN
// The sanitizer runtime's own count (GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();

size_t HeapInUse() { return __sanitizer_get_current_allocated_bytes(); }
#else
#include <malloc.h>

size_t HeapInUse()
{
    const struct mallinfo2 heap = mallinfo2();
    return heap.uordblks + heap.hblkhd;
}
#endif

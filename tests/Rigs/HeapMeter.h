// What the allocator holds, for tests and benchmarks that measure memory: glibc's count, or
// the sanitizer's allocator's in an address-sanitizer build. Knows no test framework.
#pragma once

#include <cstddef>

// The bytes handed out and not yet freed.
size_t HeapInUse();

#pragma once

#include <cstddef>

// Asks the cache for every line of an object before it is read, so that the misses of
// several lines (or several objects) overlap instead of following one another. A loop
// of __builtin_prefetch alone may be dropped by the optimiser, hence the asm on x86.
inline void prefetchObject(const void *object, size_t size)
{
    const char *p = static_cast<const char *>(object);
    for (size_t line = 0; line < size; line += 64) {
#if defined(__x86_64__) || defined(__i386__)
        asm volatile("prefetcht0 (%0)" : : "r"(p + line));
#else
        __builtin_prefetch(p + line);
#endif
    }
}

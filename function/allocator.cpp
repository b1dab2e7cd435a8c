// allocator: how the process hands freed memory back to the system.
#include "function/allocator.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// What stays mapped after frees before the top of a heap is returned; blocks above the second come from the
// system directly (these replace glibc's thresholds, which adapt only up to the first large block freed).
constexpr int kTrimThresholdBytes = 16 * 1024 * 1024;
constexpr int kMapThresholdBytes = 4 * 1024 * 1024;

} // namespace

void keepFreedMemory()
{
#if defined(__GLIBC__)
    mallopt(M_TRIM_THRESHOLD, kTrimThresholdBytes);
    mallopt(M_MMAP_THRESHOLD, kMapThresholdBytes);
#endif
}

#include "platform/device/ProcessHeap.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Nembrik {

namespace {
// glibc's start values of both thresholds: blocks above this get a mapping of their own, and a
// free top above it goes back to the system.
constexpr int kThresholdBytes = 128 * 1024;
} // namespace

bool ProcessHeap::tuneForPhases()
{
#if defined(__GLIBC__)
    // mallopt answers 1 when it took the setting; each one also stops the thresholds from moving.
    return mallopt(M_MMAP_THRESHOLD, kThresholdBytes) == 1 && mallopt(M_TRIM_THRESHOLD, kThresholdBytes) == 1
        && mallopt(M_MXFAST, 0) == 1;
#else
    return false;
#endif
}

void ProcessHeap::releaseFreePages()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

ProcessHeap::Figures ProcessHeap::figures()
{
    Figures figures;
#if defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    figures.inUse = info.uordblks + info.hblkhd;
    figures.free = info.fordblks;
#endif
    return figures;
}

} // namespace Nembrik

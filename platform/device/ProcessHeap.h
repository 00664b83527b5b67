#pragma once

#include <cstddef>

namespace Nembrik {

/*
 * The heap of a process that builds lists of a whole tree phase by phase and drops each one when
 * its phase ends (the sync process). With glibc's defaults such a process keeps most of what it
 * frees resident:
 *   - a block above the mmap threshold (128 KiB at start) gets a mapping of its own, unmapped when
 *     freed; but the first such free raises the threshold to that block's size (up to 32 MiB) and
 *     the trim threshold to twice it, so every later long list grows inside the heap and leaves its
 *     outgrown buffers there as holes, and the heap's free top is no longer given back;
 *   - a small block goes to its arena's fast bins when freed and is merged with its neighbours
 *     only when that arena next serves or frees a large block. Threads that allocate for a while
 *     and end (the local scan's) leave their arenas full of blocks that other threads freed later,
 *     and nothing uses those arenas again: malloc_trim merges them into the arena's top, which it
 *     returns only for the main arena.
 * tuneForPhases() fixes both thresholds at the start values and turns the fast bins off: a freed
 * block merges at once, a free top above 128 KiB goes back to the system in every arena, and large
 * lists are mapped apart. Small blocks are still recycled per thread by glibc's thread cache.
 */
class ProcessHeap
{
public:
    /// Sets the allocator up as above. Call first thing in main, before any thread starts; false
    /// when the allocator refused a setting (another allocator, or a sanitizer's), which leaves
    /// its defaults.
    static bool tuneForPhases();

    /// Gives the whole free pages inside every arena back to the system (malloc_trim): for the end
    /// of a phase that dropped large lists. Costs a walk of the free blocks.
    static void releaseFreePages();

    /// What the heap holds over all arenas, in bytes: blocks in use (mapped ones included) and
    /// free blocks the heap keeps; zeros where the allocator does not tell.
    struct Figures
    {
        std::size_t inUse = 0;
        std::size_t free = 0;
    };
    static Figures figures();
};

} // namespace Nembrik

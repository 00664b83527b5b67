#include "platform/device/ScratchArena.h"

#include <new>

#include <sys/mman.h>

namespace Nembrik {

void *ScratchArena::MappedBlocks::do_allocate(std::size_t bytes, std::size_t /*alignment*/)
{
    // A mapping starts on a page, which is aligned enough for every request of the arena.
    void *block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        throw std::bad_alloc();   // as the heap does when the system has no memory left
    return block;
}

void ScratchArena::MappedBlocks::do_deallocate(void *block, std::size_t bytes, std::size_t /*alignment*/)
{
    ::munmap(block, bytes);
}

} // namespace Nembrik

#pragma once

#include <cstddef>
#include <memory_resource>

namespace Nembrik {

/*
 * Memory for the indexes and memos that one step of a pass builds beside the lists it keeps, and
 * drops as a whole when the step ends (folders by guid, resolved folder paths). Its blocks are
 * mappings of their own, 256 KiB and more, never taken from the heap (which would place them in
 * the free room that the step's lasting items are to fill), and are unmapped with the arena: the
 * items that stay are not left with freed index nodes between them as holes that nothing of their
 * size fills again.
 *
 * Nothing is freed before the arena goes, so it is for what lives as long as the step, not for
 * per-item temporaries. Not for concurrent use.
 */
class ScratchArena
{
public:
    ScratchArena() = default;
    ScratchArena(const ScratchArena &) = delete;
    ScratchArena &operator=(const ScratchArena &) = delete;

    /// The memory of std::pmr containers and strings that live in the arena.
    std::pmr::memory_resource *resource() { return &m_blocks; }

private:
    /// Blocks mapped from the system one by one.
    class MappedBlocks : public std::pmr::memory_resource
    {
    private:
        void *do_allocate(std::size_t bytes, std::size_t alignment) override;
        void do_deallocate(void *block, std::size_t bytes, std::size_t alignment) override;
        bool do_is_equal(const std::pmr::memory_resource &other) const noexcept override
        {
            return this == &other;
        }
    };

    static constexpr std::size_t kFirstBlockBytes = 256 * 1024;

    MappedBlocks m_mapped;
    std::pmr::monotonic_buffer_resource m_blocks{kFirstBlockBytes, &m_mapped};
};

} // namespace Nembrik

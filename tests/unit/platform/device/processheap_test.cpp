#include "platform/device/LinuxDevice.h"
#include "platform/device/ProcessHeap.h"

#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using Nembrik::LinuxDevice;
using Nembrik::ProcessHeap;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kOwnAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kOwnAllocator = true;
#else
constexpr bool kOwnAllocator = false;
#endif
#else
constexpr bool kOwnAllocator = false;
#endif

// What a pass does to the heap, each with the most of it that may stay resident afterwards.
struct HeapCase
{
    const char *name;
    long long (*dropped)();   // builds and drops a list; answers its size in KiB
    long long keptKb;
};

// Small blocks made by a thread that has ended (the local scan's), freed by another.
long long smallBlocksOfAnEndedThread()
{
    constexpr std::size_t kBlocks = 300000, kSize = 72;
    std::vector<char *> blocks(kBlocks);
    std::thread([&blocks] {
        for (char *&block : blocks) {
            block = new char[kSize];
            std::memset(block, 1, kSize);
        }
    }).join();
    for (char *block : blocks)
        delete[] block;
    return static_cast<long long>(kBlocks * (kSize + 8) / 1024);
}

// A list grown step by step after a large block was freed (a reply, an earlier list).
long long listGrownAfterALargeFree()
{
    { std::vector<char> reply(16 << 20, 1); }
    std::vector<long> grown;
    for (long i = 0; i < (2 << 20); ++i)
        grown.push_back(i);
    return static_cast<long long>(grown.size() * sizeof(long) / 1024);
}

void PrintTo(const HeapCase &heapCase, std::ostream *out)
{
    *out << heapCase.name;
}

class ProcessHeapTest : public ::testing::TestWithParam<HeapCase> {};

// In a process of its own (a death test): the settings and the heap measured are that process's.
// The list is built on a thread, as a pass runs on one: there glibc gives a free top back only on
// a free, never on malloc_trim.
TEST_P(ProcessHeapTest, DroppedListGoesBackToTheSystem)
{
    if (kOwnAllocator)
        GTEST_SKIP() << "the sanitizer's allocator takes no glibc settings";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (!ProcessHeap::tuneForPhases()) {
                std::fputs("the allocator refused the settings\n", stderr);
                std::exit(2);
            }
            const long long before = LinuxDevice::processMemoryKb();
            long long size = 0;
            std::thread([&size] { size = GetParam().dropped(); }).join();   // as a pass runs
            ProcessHeap::releaseFreePages();
            const long long kept = LinuxDevice::processMemoryKb() - before;
            std::fprintf(stderr, "kept %lld KiB of %lld KiB\n", kept, size);
            std::exit(kept <= GetParam().keptKb ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Phases, ProcessHeapTest, ::testing::Values(
    HeapCase{"SmallBlocksOfAnEndedThread", smallBlocksOfAnEndedThread, 4096},   // of 23 MiB
    HeapCase{"ListGrownAfterALargeFree", listGrownAfterALargeFree, 2048}),      // of 16 MiB
    [](const auto &info) { return std::string(info.param.name); });

TEST(ProcessHeapFiguresTest, CountsBlocksInUse)
{
    const std::size_t before = ProcessHeap::figures().inUse;
    std::vector<char> block(4 << 20, 1);
    EXPECT_GE(ProcessHeap::figures().inUse, before + block.size());
}

} // namespace

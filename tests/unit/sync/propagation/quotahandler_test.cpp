// Upload and download admission: the server quota and the local-storage limit.

#include "PropagationFakes.h"

#include "sync/propagation/QuotaHandler.h"

#include <gtest/gtest.h>

using namespace Sync;
using namespace PropagationFakes;

namespace {

// Typed as 64 bit so that products such as 100 * GiB, which is 107374182400, do not overflow an
// int.
constexpr int64_t MiB = 1048576;
constexpr int64_t GiB = 1024 * MiB;

// Builds a disk query that ignores the path and reports fixed numbers. The values are captured by
// copy, so the query stays valid after this function returns. A code other than 0 means that the
// volume could not be measured.
DiskSpaceQuery volume(uint64_t total, uint64_t free, int code = 0)
{
    return [=](const std::string &, uint64_t &t, uint64_t &f) {
        t = total;
        f = free;
        return code;
    };
}

TEST(QuotaHandler, CloudQuotaDecisions)
{
    struct Row
    {
        const char *name;
        int64_t quota;
        bool unlimited;
        ChangeType type;
        int64_t size;
        int64_t cachedSize;   // -1: no cache entry
        bool fits;
    };
    // With 900 of 1000 used, 100 bytes are free, and a file must stay below that: 99 fits, 100
    // does not. For Modified only the growth counts, so 140 over a cached 50 needs 90 and fits,
    // while 150 over 50 needs 100 and does not. Shrinking from 500 to 10 needs less than nothing.
    // The last two rows use 1 GiB to show that the used space no longer matters.
    const Row rows[] = {
        {"just below the free space", 1000, false, ChangeType::Created, 99, -1, true},
        {"equal to the free space", 1000, false, ChangeType::Created, 100, -1, false},
        {"Modified counts the growth", 1000, false, ChangeType::Modified, 140, 50, true},
        {"Modified growth too large", 1000, false, ChangeType::Modified, 150, 50, false},
        {"ModifiedDisabled counts the whole size", 1000, false, ChangeType::ModifiedDisabled, 140,
         50, false},
        {"Modified without cache entry counts the whole size", 1000, false, ChangeType::Modified,
         140, -1, false},
        {"shrinking file always fits", 1000, false, ChangeType::Modified, 10, 500, true},
        {"quota -1", -1, false, ChangeType::Created, 1 << 30, -1, true},
        {"unlimited", 1000, true, ChangeType::Created, 1 << 30, -1, true},
    };
    for (const Row &row : rows) {
        FakeConfig config;
        config.quota = row.quota;
        config.unlimited = row.unlimited;
        config.groupUsed = 900;
        QuotaHandler handler(config);
        // A cached size of -1 makes the helper leave out the cache entry, so there is no old size
        // to subtract.
        const auto change = localChange(row.type, ChangeLocation::Local, ItemType::File, "/r/f",
            row.size, row.cachedSize);
        EXPECT_EQ(handler.fitsInTheCloud(*change), row.fits) << row.name;
    }
}

TEST(QuotaHandler, UploadsGrowTheUsedSpaceForTheRestOfTheRun)
{
    FakeConfig config;
    config.quota = 1000;
    // Lower than the group's 900 on purpose: measured against the user's 500, the 95 bytes of the
    // second file would still fit at the end.
    config.userUsed = 500;
    config.groupUsed = 900;
    QuotaHandler handler(config);
    const auto first = localChange(ChangeType::Modified, ChangeLocation::Local, ItemType::File,
        "/r/a", 60, 50);
    const auto second =
        localChange(ChangeType::Created, ChangeLocation::Local, ItemType::File, "/r/b", 95);
    // Fits for now: 95 is less than the 100 bytes left.
    ASSERT_TRUE(handler.fitsInTheCloud(*second));

    // The handler writes the growth of 60 - 50 = 10 into the config itself. That leaves 1000 - 910
    // = 90 bytes, too few for the 95 that fitted before.
    handler.updateQuotaWithItem(*first);
    EXPECT_EQ(config.userUsed, 510u);
    EXPECT_EQ(config.groupUsed, 910u);
    EXPECT_FALSE(handler.fitsInTheCloud(*second));

    // A change without local item is let through and changes nothing.
    const auto remoteOnly =
        remoteChange(ChangeType::Created, ChangeLocation::Local, ItemType::File, "/r/c", 5000);
    EXPECT_TRUE(handler.fitsInTheCloud(*remoteOnly));
    handler.updateQuotaWithItem(*remoteOnly);
    EXPECT_EQ(config.groupUsed, 910u);
}

TEST(QuotaHandler, LocalStorageLimits)
{
    struct Row
    {
        const char *name;
        std::string limit;
        uint64_t total;
        uint64_t free;
        int64_t size;
        bool fits;
    };
    // A plain limit is the space in MiB that must remain free: 2048 - 900 leaves 1148 and fits,
    // 2048 - 1024 leaves exactly 1024 and does not. A percentage limits the used part of the
    // volume: 40 + 9 GiB stays below 50, 40 + 10 reaches it. Percentages are held between 0 and
    // 100. The huge limit exceeds 64 bits once turned into bytes, and must still refuse the file
    // instead of wrapping round to a small number.
    const Row rows[] = {
        {"1024 MiB must stay free", "1024", 100 * GiB, 2 * GiB, 900 * MiB, true},
        {"exactly 1024 MiB left", "1024", 100 * GiB, 2 * GiB, GiB, false},
        {"larger than the free space", "1024", 100 * GiB, 2 * GiB, 3 * GiB, false},
        {"no number: some space must stay", "", 100 * GiB, 2 * GiB, 2 * GiB - 1, true},
        {"no number: nothing left", "", 100 * GiB, 2 * GiB, 2 * GiB, false},
        {"50% with 40 GiB used, 9 GiB more", "50%", 100 * GiB, 60 * GiB, 9 * GiB, true},
        {"50% with 40 GiB used, 10 GiB more", "50%", 100 * GiB, 60 * GiB, 10 * GiB, false},
        {"150% is 100%", "150%", 100 * GiB, 60 * GiB, 60 * GiB - 1, true},
        {"150% is 100%, full", "150%", 100 * GiB, 60 * GiB, 60 * GiB, false},
        {"-5% is 0%", "-5%", 100 * GiB, 100 * GiB, 1, false},
        {"unreadable percent is 0%", "x%", 100 * GiB, 100 * GiB, 1, false},
        {"huge plain limit never fits", "99999999999999", 100 * GiB, 100 * GiB, 1, false},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(isLocalStorageAvailable("/r", row.size, row.limit, volume(row.total, row.free)),
            row.fits)
            << row.name;
    }
    // The query reports plenty of free space, so only its code can be the reason for the refusal.
    EXPECT_FALSE(isLocalStorageAvailable("/r", 1, "1024", volume(100 * GiB, 100 * GiB, 1010)))
        << "unmeasurable volume";
}

TEST(QuotaHandler, DownloadsAreMeasuredOnTheRootFolderVolume)
{
    FakeConfig config;
    config.rootFolder = "/home/u/Root/";
    // Filled by the query below through a reference, and declared before the handler so that it
    // outlives it.
    std::string measured;
    QuotaHandler handler(config, [&](const std::string &path, uint64_t &total, uint64_t &free) {
        measured = path;
        total = 100 * GiB;
        free = 2 * GiB;
        return 0;
    });
    // No limit is set on the config, so its default decides. The two sizes are those that lie on
    // either side of the 1024 MiB limit in the table above.
    const auto small = remoteChange(ChangeType::Created, ChangeLocation::Remote, ItemType::File,
        "/home/u/Root/a", 900 * MiB);
    const auto large = remoteChange(ChangeType::Created, ChangeLocation::Remote, ItemType::File,
        "/home/u/Root/b", GiB);
    EXPECT_TRUE(handler.fitsOnLocalStorage(*small));
    EXPECT_FALSE(handler.fitsOnLocalStorage(*large));
    // The root folder is passed on as configured, with its trailing slash, and not the path of the
    // file to be downloaded.
    EXPECT_EQ(measured, "/home/u/Root/");
}

TEST(QuotaHandler, RealVolumeIsMeasured)
{
    // The test's home lies on a real volume with some space: a zero-byte download under a zero
    // limit fits, one larger than any volume does not.
    const std::string home = std::getenv("HOME");
    // No query is passed here, so the function falls back on its default one.
    EXPECT_TRUE(isLocalStorageAvailable(home, 0, "0"));
    // Half of the maximum is still about 4.6 * 10^18 bytes, and leaves room for adding the used
    // space without overflow.
    EXPECT_FALSE(isLocalStorageAvailable(home, INT64_MAX / 2, "0"));
}

} // namespace

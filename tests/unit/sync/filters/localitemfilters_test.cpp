/*
 * Feeds in-memory local items through the exclusion filters and checks which are turned away, with
 * no file behind an item. The helper builds an item from a type, a name, a size and a hidden flag;
 * StandardFilters combines five filters so that one hit is enough to reject. The later tests take
 * one filter at a time to pin its bounds, its log text and its name matching. The last test uses
 * std::regex as the reference for the name matcher, so a change to that matcher must keep
 * ECMAScript, case-insensitive, whole-name results.
 */
#include "TestEnvironment.h"

#include "sync/items/LocalSyncItem.h"
#include "sync/items/SyncConstants.h"
#include "sync/filters/ExcludedFilter.h"
#include "sync/filters/FileSizeFilter.h"
#include "sync/filters/FileTypeFilter.h"
#include "sync/filters/HiddenItemsFilter.h"

#include <gtest/gtest.h>

#include <regex>

#include <memory>
#include <string>
#include <vector>

using namespace Sync;
using Nembrik::SyncConstants;

namespace {

// Returns a reference to an item that lives until the program ends, so tests can pass the result
// straight to a filter without owning it.
LocalSyncItem &item(ItemType type, const std::string &name, int64_t size = 10, bool hidden = false)
{
    // Each item has its own heap allocation, so a reference handed out earlier stays valid when
    // the vector grows and moves its pointers.
    static std::vector<std::unique_ptr<LocalSyncItem>> items;
    items.push_back(std::make_unique<LocalSyncItem>(type));
    LocalSyncItem &out = *items.back();
    out.setName(name);
    out.setPath("/root/" + name);
    out.setSize(size);
    out.setHidden(hidden);
    return out;
}

// The set the local scan is given in production.
struct StandardFilters
{
    ExcludedFilter folders{ItemType::Dir, SyncConstants::getExcludedFolderPatterns()};
    ExcludedFilter files{ItemType::File, SyncConstants::getExcludedFilePatterns()};
    FileSizeFilter size{1, FileSizeFilter::getSystemMaxFileSize()};
    FileTypeFilter type{SyncConstants::getExcludedFileExtensions()};
    HiddenItemsFilter hidden;

    // One filter answering true is enough; the chain stops there, so the filters after it are not
    // asked and log nothing for that item.
    bool rejects(const LocalSyncItem &i) const
    {
        return folders.filterItem(i) || files.filterItem(i) || size.filterItem(i)
               || type.filterItem(i) || hidden.filterItem(i);
    }
};

} // namespace

// The odd rows follow from the patterns: in ".syncmetadata" the dot stands for one character, so
// "Xsyncmetadata" matches whole while "xx.syncmetadata" is one character too long. The name "."
// passes because "^\\..+" wants something after the dot. The folder "cache.tmp" and the file "tmp"
// pass because the extension check needs a file with a dot before the extension.
TEST(LocalItemFilters, StandardSetDecidesEachCase)
{
    const StandardFilters filters;
    // This is 2^32 bytes, and the bound is inclusive: a file of exactly this size passes and one
    // byte more is rejected.
    const int64_t max = 4294967296LL;
    struct Case
    {
        ItemType type;
        std::string name;
        int64_t size;
        bool hidden;
        bool rejected;
    } cases[] = {
        {ItemType::File, "empty.txt", 0, false, true},
        {ItemType::File, "one.txt", 1, false, false},
        {ItemType::File, "max.bin", max, false, false},
        {ItemType::File, "big.bin", max + 1, false, true},
        {ItemType::Dir, "system volume information", -1, false, true},
        {ItemType::File, "System Volume Information", 5, false, false},
        {ItemType::File, ".a", 5, false, true},
        {ItemType::File, ".", 5, false, false},
        {ItemType::File, "a.b", 5, false, false},
        {ItemType::Dir, ".git", -1, false, true},
        {ItemType::File, ".syncmetadata", 5, false, true},
        {ItemType::File, "Xsyncmetadata", 5, false, true},
        {ItemType::File, "xx.syncmetadata", 5, false, false},
        {ItemType::File, "REPORT.TMP", 5, false, true},
        {ItemType::File, "setup.CRDOWNLOAD", 5, false, true},
        {ItemType::File, "movie.part", 5, false, true},
        {ItemType::File, "movie.partial", 5, false, true},
        {ItemType::File, "link.lnk", 5, false, true},
        {ItemType::Dir, "cache.tmp", -1, false, false},
        {ItemType::File, "tmp", 5, false, false},
        {ItemType::Dir, "plain", -1, true, true},
        {ItemType::Dir, "plain", -1, false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(filters.rejects(item(c.type, c.name, c.size, c.hidden)), c.rejected)
            << c.name << " size " << c.size;
    }
}

TEST(LocalItemFilters, SizeBoundsAndLogLines)
{
    // A maximum of 0 switches the upper bound off, so 2^40 bytes pass, while the minimum of 1
    // still rejects an empty file.
    const FileSizeFilter noMax(1, 0);
    EXPECT_FALSE(noMax.filterItem(item(ItemType::File, "huge", int64_t(1) << 40)));
    EXPECT_TRUE(noMax.filterItem(item(ItemType::File, "zero", 0)));
    // A folder's size of -1 lies below the minimum, yet it passes because the bounds are not
    // applied to folders.
    EXPECT_FALSE(noMax.filterItem(item(ItemType::Dir, "folder", -1)));

    // Both ends belong to the accepted range: 10 and 20 pass, 21 does not.
    const FileSizeFilter bounded(10, 20);
    EXPECT_FALSE(bounded.filterItem(item(ItemType::File, "low", 10)));
    EXPECT_FALSE(bounded.filterItem(item(ItemType::File, "high", 20)));
    EXPECT_TRUE(bounded.filterItem(item(ItemType::File, "over", 21)));
    // The first text comes from the size 21 item against the maximum of 20, the second from the
    // size 0 item against the minimum of 1.
    const std::string log = TestEnvironment::readLog();
    EXPECT_NE(log.find(" size: 21  - too big"), std::string::npos);
    EXPECT_NE(log.find(" size: 0  - too small"), std::string::npos);
}

TEST(LocalItemFilters, NamePatternsMatchWholeNameOfOneKindOnly)
{
    // A pattern must cover the entire name, in either case: "AB" fits "ab", but "abc" leaves a "c"
    // over, and the empty name fits neither pattern.
    const ExcludedFilter filter(ItemType::File, {"ab", "[0-9]+"});
    EXPECT_TRUE(filter.filterItem(item(ItemType::File, "AB")));
    EXPECT_FALSE(filter.filterItem(item(ItemType::File, "abc")));
    EXPECT_TRUE(filter.filterItem(item(ItemType::File, "123")));
    EXPECT_FALSE(filter.filterItem(item(ItemType::Dir, "ab")));
    EXPECT_FALSE(filter.filterItem(item(ItemType::File, "")));
    EXPECT_FALSE(ExcludedFilter(ItemType::File, {}).filterItem(item(ItemType::File, "ab")));
    // A pattern that does not compile is dropped; the others still apply.
    const ExcludedFilter broken(ItemType::File, {"(", "ab"});
    EXPECT_TRUE(broken.filterItem(item(ItemType::File, "ab")));
    // The dropped pattern is not retried as literal text, so a file named "(" passes.
    EXPECT_FALSE(broken.filterItem(item(ItemType::File, "(")));
}

// The compiled matcher answers as the regex engine does, pattern by pattern, for the shipped
// patterns, the forms it matches itself and forms it leaves to the engine.
TEST(LocalItemFilters, CompiledNameMatcherAgreesWithTheRegexEngine)
{
    // The patterns mix anchors, stars, escapes, groups, a back reference, alternation and counted
    // repeats. The names include line breaks because an ECMAScript dot does not match them:
    // "^\\..+" accepts ".git" but not ".Git\nx".
    std::vector<std::string> patterns = {"^\\..+", ".syncmetadata", "System Volume Information", "a*b+c", "^x.*y$",
                                         "\\.\\+x*", "a.*.*b", ".*~", "ab$", "\\$", "\\\\$", "[0-9]+", "(ab)+",
                                         "(a)\\1", "a?b", "x|yz", "\\d+", "thumbs\\.db", "a{2}", "^"};
    const std::vector<std::string> names = {".", "..", ".git", ".Git\nx", ".syncmetadata", "Xsyncmetadata", "SYSTEM VOLUME INFORMATION",
                                            "System Volume Informatio", "bc", "abc", "aabbc", "ac", "xy", "XaY", "x\ry",
                                            ".+", ".+xx", "++", "ab", "aab", "a~b", "b~", "~", "$", "\\", "123", "abab",
                                            "aa", "b", "yz", "x", "Thumbs.DB", "thumbsxdb", "\xc3\xa9.txt", "a\nb"};
    // Each pattern first gets a filter of its own, so a mismatch names the one pattern and name
    // that disagree.
    for (const std::string &pattern : patterns) {
        const ExcludedFilter one(ItemType::File, {pattern});
        const std::regex expected(pattern, std::regex::ECMAScript | std::regex::icase);
        for (const std::string &name : names)
            EXPECT_EQ(one.matchesName(name), std::regex_match(name, expected)) << pattern << " / " << name;
    }
    // With all patterns in one filter, a name must match exactly when at least one pattern matches
    // it alone; combining them may neither add nor lose a hit.
    const ExcludedFilter all(ItemType::File, patterns);
    for (const std::string &name : names) {
        bool any = false;
        for (const std::string &pattern : patterns)
            any = any || std::regex_match(name, std::regex(pattern, std::regex::ECMAScript | std::regex::icase));
        EXPECT_EQ(all.matchesName(name), any) << name;
    }
}

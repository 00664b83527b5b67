/*
 * Checks the path comparison, slash, parent and list helpers of PathUtils on literal strings,
 * without creating any files. Comparisons run from tables of path pairs, and a failing pair is
 * printed with the message. The rules that run through the cases are that a trailing slash does
 * not change which path is meant, that letter case counts, and that a match must end at a slash,
 * so a/b never covers a/bc.
 */
#include "utils/PathUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Nembrik::PathUtils;

namespace {

// A pair with its expected answer. The order matters for isSubPath: first is the possible
// ancestor, second the path looked for below it.
struct PathPairCase
{
    const char *first, *second;
    bool expected;
};

TEST(PathUtilsCompare, IsSubPath)
{
    for (const PathPairCase &c : {
             // Equality is not enough, with or without a trailing slash: a sub-path needs at least
             // one more component.
             PathPairCase{"a/b", "a/b", false},
             PathPairCase{"a/b", "a/b/", false},
             PathPairCase{"a/b", "a/bc", false},
             PathPairCase{"a/b/", "a/b/c", true},
             PathPairCase{"a/b", "a/b/c/d", true},
             PathPairCase{"a/b", "A/b/c", false},
             PathPairCase{"a/b/c", "a/b", false},
             PathPairCase{"/", "/x", true},
         })
        EXPECT_EQ(PathUtils::isSubPath(c.first, c.second), c.expected) << c.first << " | " << c.second;
}

TEST(PathUtilsCompare, IsSamePath)
{
    for (const PathPairCase &c : {
             // A trailing slash on one side or both is ignored, which also makes the empty path
             // equal to the root.
             PathPairCase{"a/b", "a/b/", true},
             PathPairCase{"a/b/", "a/b/", true},
             PathPairCase{"a/b", "a/B", false},
             PathPairCase{"a/b", "a/bc", false},
             PathPairCase{"", "/", true},
         })
        EXPECT_EQ(PathUtils::isSamePath(c.first, c.second), c.expected) << c.first << " | " << c.second;
}

TEST(PathUtilsEdit, SlashesAndParent)
{
    EXPECT_EQ(PathUtils::withTrailingSlash("a/b"), "a/b/");
    EXPECT_EQ(PathUtils::withTrailingSlash("a/b/"), "a/b/");
    EXPECT_EQ(PathUtils::removeTrailingSlashes("a/b//"), "a/b");
    EXPECT_EQ(PathUtils::getParentPath("a/b/c.txt"), "a/b");
    // The parent of a top-level entry is the empty string, not a slash.
    EXPECT_EQ(PathUtils::getParentPath("/a"), "");
    EXPECT_EQ(PathUtils::getParentPath("/a/b"), "/a");
    // Without a slash there is nothing to cut, so the name comes back unchanged.
    EXPECT_EQ(PathUtils::getParentPath("name"), "name");
}

TEST(PathUtilsLists, FolderAndPathLists)
{
    // One entry ends in a slash and one does not, so the lookups must cope with both spellings.
    const std::vector<std::string> folders{"x/y", "a/b/"};
    EXPECT_TRUE(PathUtils::isUnderAnyFolder("a/b/c", folders));
    EXPECT_FALSE(PathUtils::isUnderAnyFolder("a/b", folders));
    EXPECT_FALSE(PathUtils::isUnderAnyFolder("a/bc/d", folders));
    EXPECT_FALSE(PathUtils::isUnderAnyFolder("a/b/c", {}));

    EXPECT_TRUE(PathUtils::containsPath("a/b", folders));
    // An ancestor of an entry does not count; containsPath wants the same path.
    EXPECT_FALSE(PathUtils::containsPath("a", folders));

    const std::vector<std::string> paths{"p/q/r.txt", "s"};
    EXPECT_TRUE(PathUtils::containsPathOrDescendant("p/q", paths));   // an entry lies below p/q
    EXPECT_TRUE(PathUtils::containsPathOrDescendant("s/", paths));
    EXPECT_FALSE(PathUtils::containsPathOrDescendant("p/q/r.txt/z", paths)); // an entry above is not enough
    EXPECT_FALSE(PathUtils::containsPathOrDescendant("p/qq", paths));
}

} // namespace

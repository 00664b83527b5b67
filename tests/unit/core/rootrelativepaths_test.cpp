/*
 * Converts paths to the "./" form relative to a root folder and back, through the free functions
 * and through a RootRelativePaths object, which must give the same results. Paths outside the root
 * pass through unchanged in both directions.
 */
#include "dovaris/RootRelativePaths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case
{
    const char *root;
    const char *path;
    const char *relative;
    // Differs from path when the root was given with a closing slash: "/home/u/Root/" becomes "./"
    // and returns as "/home/u/Root".
    const char *back;   // toAbsolutePath(root, relative)
};

TEST(RootRelativePathsTest, ConvertsBothWays)
{
    // The root "/" keeps its slash on the way back, and an empty root leaves the path as it is.
    const Case cases[] = {
        {"/home/u/Root/", "/home/u/Root/a/b.txt", "./a/b.txt", "/home/u/Root/a/b.txt"},
        {"/home/u/Root", "/home/u/Root/a/b.txt", "./a/b.txt", "/home/u/Root/a/b.txt"},
        {"/home/u/Root/", "/home/u/Root/", "./", "/home/u/Root"},
        {"/home/u/Root/", "/home/u/Root", "./", "/home/u/Root"},
        {"/home/u/Root", "/home/u/Root", "./", "/home/u/Root"},
        {"/home/u/Root/", "/other/x", "/other/x", "/other/x"},
        // A sibling whose name begins with the root's name stays absolute, with or without "/".
        {"/home/u/Root/", "/home/u/RootOld/a", "/home/u/RootOld/a", "/home/u/RootOld/a"},
        {"/home/u/Root", "/home/u/Rootx/a", "/home/u/Rootx/a", "/home/u/Rootx/a"},
        // Letter case counts.
        {"/home/u/Root/", "/home/u/root/a", "/home/u/root/a", "/home/u/root/a"},
        {"/", "/a/b", "./a/b", "/a/b"},
        {"/", "/", "./", "/"},
        {"", "/a/b", "/a/b", "/a/b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.root) + " | " + c.path);
        EXPECT_EQ(KEP::toRelativePath(c.root, c.path), c.relative);
        EXPECT_EQ(KEP::toAbsolutePath(c.root, c.relative), c.back);
        const KEP::RootRelativePaths paths(c.root);
        EXPECT_EQ(paths.toRelativePath(c.path), c.relative);
        EXPECT_EQ(paths.toAbsolutePath(c.relative), c.back);
    }
}

TEST(RootRelativePathsTest, AbsoluteLeavesOtherTextsAlone)
{
    EXPECT_EQ(KEP::toAbsolutePath("/home/u/Root/", "a/./b"), "a/./b");
    EXPECT_EQ(KEP::toAbsolutePath("/home/u/Root/", "../x"), "../x");
    EXPECT_EQ(KEP::toAbsolutePath("/home/u/Root/", ""), "");
    // Only the two characters "./" are replaced by the root and a slash. The second slash of
    // ".//a" belongs to the rest, so it stays.
    EXPECT_EQ(KEP::toAbsolutePath("/home/u/Root", ".//a"), "/home/u/Root//a");
}

} // namespace

/*
 * Checks the answers that SharedFolderHelper derives from a list of folder permission records:
 * whether a path is read-only, which permissions apply to it, and whether it may be shared or
 * given a link. The tests build a helper from records and ask about the recorded path itself,
 * paths below and above it, and paths that merely begin with the same letters.
 */
#include "sync/reconcile/SharedFolderHelper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Sync::FolderPermissions;
using Sync::SharedFolderHelper;

namespace {

// The guid is made from the path so that a result shows which record it came from. hasLink is set
// to true throughout, so a false in an answer proves that the field was not copied from a record.
FolderPermissions record(const std::string &path, int32_t access, bool share, bool link,
                         int32_t shareType = 1)
{
    FolderPermissions p;
    p.path = path;
    p.guid = "g:" + path;
    p.shareType = shareType;
    p.access = access;
    p.shareAllowed = share;
    p.linkAllowed = link;
    p.hasLink = true;
    return p;
}

} // namespace

TEST(SharedFolderHelperTest, ReadOnlyFolderCountsOnlyForPathsBelowIt)
{
    // Access 0 makes the first folder read-only, access 1 leaves the second writable. The
    // read-only folder itself does not count, with or without a trailing "/", and /R/rox fails
    // because no "/" follows the recorded path.
    const SharedFolderHelper helper({record("/R/ro", 0, true, true), record("/R/rw", 1, true, true)});
    struct Case { std::string path; bool expected; } cases[] = {
        {"/R/ro", false}, {"/R/ro/", false}, {"/R/ro/x", true}, {"/R/ro/a/b", true},
        {"/R/rox", false}, {"/R/rw/x", false}, {"/R/other", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(helper.isInReadOnlyFolder(c.path), c.expected) << c.path;
}

TEST(SharedFolderHelperTest, PermissionsForPathExactInheritedOrDefault)
{
    // An earlier containing record decides over a later exact one.
    const SharedFolderHelper helper(
        {record("/R/S", 0, false, false, 2), record("/R/S/inner", 1, true, true), record("/R/T", 1, true, false)});

    const FolderPermissions exact = helper.getPermissionsForPath("/R/T");
    EXPECT_EQ(exact.guid, "g:/R/T");
    EXPECT_EQ(exact.shareType, 1);
    EXPECT_FALSE(exact.linkAllowed);
    EXPECT_TRUE(exact.hasLink);

    // The answer mixes two sources: access and the share and link flags come from /R/S, while the
    // path is the one asked for. The guid, share type and hasLink stay empty, as they belong to
    // the shared folder alone.
    const FolderPermissions inherited = helper.getPermissionsForPath("/R/S/inner");
    EXPECT_EQ(inherited.path, "/R/S/inner");
    EXPECT_EQ(inherited.guid, "");
    EXPECT_EQ(inherited.shareType, 0);
    EXPECT_EQ(inherited.access, 0);
    EXPECT_FALSE(inherited.shareAllowed);
    EXPECT_FALSE(inherited.linkAllowed);
    EXPECT_FALSE(inherited.hasLink);

    // /R/Sx starts with the bytes of /R/S but is not below it, so the defaults apply: access 1,
    // with sharing and links allowed.
    const FolderPermissions outside = helper.getPermissionsForPath("/R/Sx");
    EXPECT_EQ(outside.path, "/R/Sx");
    EXPECT_EQ(outside.guid, "");
    EXPECT_EQ(outside.shareType, 0);
    EXPECT_EQ(outside.access, 1);
    EXPECT_TRUE(outside.shareAllowed);
    EXPECT_TRUE(outside.linkAllowed);
    EXPECT_FALSE(outside.hasLink);
}

TEST(SharedFolderHelperTest, LinkAndShareQuestions)
{
    // Without records nothing is restricted.
    SharedFolderHelper helper;
    EXPECT_TRUE(helper.isLinkAllowed("/R/a"));
    EXPECT_TRUE(helper.isShareAllowed("/R/a"));

    // Assigning a list replaces the records of the existing helper. Links follow the containing
    // record, whereas sharing is also refused below and above a shared folder, so /R/U/sub allows
    // a link but no share.
    helper = std::vector<FolderPermissions>{record("/R/S", 1, false, false), record("/R/U", 1, true, true)};
    struct Case { std::string path; bool link; bool share; } cases[] = {
        {"/R/S", false, false},    // the record itself
        {"/R/S/", false, false},   // same path with a trailing "/"
        {"/R/S/sub", false, false},// below a shared folder: never shared again
        {"/R/U", true, true},
        {"/R/U/sub", true, false},
        {"/R", true, false},       // contains a shared folder
        {"/R/Sx", true, true},     // byte-wise folder boundary
        {"/R/s", true, true},      // letter case counts
    };
    for (const Case &c : cases) {
        EXPECT_EQ(helper.isLinkAllowed(c.path), c.link) << c.path;
        EXPECT_EQ(helper.isShareAllowed(c.path), c.share) << c.path;
    }
}

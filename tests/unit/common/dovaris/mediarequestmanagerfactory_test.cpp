// The sync engine's request managers: the source of an item name, folders, or none.

#include "FakeHttpConnection.h"

#include "dovaris/DVMediaRequestManager.h"
#include "sync/utils/MediaRequestManagerFactory.h"

using namespace Nembrik;

namespace {

class MediaRequestManagerFactoryTest : public TempConfigFixture
{
protected:
    Sync::MediaRequestManagerFactory factory()
    {
        // Both sources list the same extensions, and the last argument decides how they are read:
        // "picture" takes names with one of them, "file" takes names with none of them. Together
        // they cover any name.
        const std::vector<DVSyncSourceInfo> media = {
            DVSyncSourceInfo("picture", "pictures", {".jpg", ".png"}, true),
            DVSyncSourceInfo("file", "files", {".jpg", ".png"}, false)};
        return Sync::MediaRequestManagerFactory(media, DVSyncSourceInfo("folder", "folders", {}, true),
                                                config);
    }
};

} // namespace

TEST_F(MediaRequestManagerFactoryTest, PicksTheSourceOfTheItem)
{
    const auto made = factory();
    // The upper-case ending still matches ".jpg", so the comparison ignores case.
    const auto picture = made.createForItem("Holiday.JPG");
    EXPECT_EQ(picture->getRemoteSourceName(), "picture");
    EXPECT_EQ(picture->getJsonListKey(), "pictures");
    // ".txt" is not in the list, which rules out "picture" and is just what the excluding source
    // asks for.
    const auto other = made.createForItem("notes.txt");
    EXPECT_EQ(other->getRemoteSourceName(), "file");
    EXPECT_EQ(other->getJsonListKey(), "files");

    const auto folders = made.createForFolders();
    EXPECT_EQ(folders->getRemoteSourceName(), "folder");
    EXPECT_EQ(folders->getJsonListKey(), "folders");
    // A manager made without a source has an empty name and list key, so the getters remain
    // usable.
    const auto plain = made.create();
    EXPECT_TRUE(plain->getRemoteSourceName().empty());
    EXPECT_TRUE(plain->getJsonListKey().empty());
}

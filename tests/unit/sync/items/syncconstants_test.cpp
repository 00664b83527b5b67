/*
 * Pins the fixed tables of the sync code: content types by extension, the lists of media sources
 * and excluded names, and the check for characters a name may not hold. The content type cases run
 * as one parameterized test that picks the lookup by file name or by extension. The source lists
 * are checked by count and position, so adding or reordering an extension means updating the
 * numbers here. The invalid character tests separate a bad name from a bad folder above it.
 */
#include "sync/items/ContentTypes.h"
#include "sync/items/SyncConstants.h"
#include "sync/filters/InvalidCharsFilter.h"

#include <gtest/gtest.h>

using Nembrik::SyncConstants;

namespace {

// The name becomes part of the generated test's name, so it must be unique and hold letters and
// digits only, as GoogleTest requires.
struct TypeCase { const char *name; const char *input; bool isFileName; const char *type; };

class ContentTypeTest : public ::testing::TestWithParam<TypeCase> {};

TEST_P(ContentTypeTest, Maps)
{
    const TypeCase &c = GetParam();
    // The flag chooses the lookup, and the two differ on a dot inside the text: a file name is cut
    // at its last dot, whereas the extension "a.b" is looked up whole and found unknown.
    const std::string type = c.isFileName ? Nembrik::getContentTypeForFile(c.input)
                                          : Nembrik::getContentTypeForExtension(c.input);
    EXPECT_EQ(type, c.type) << c.input;
}

// Unknown, missing and empty extensions all end at "application/octet-stream"; no case yields an
// empty type. "x.tar.gz" ends there too, since only "gz" is looked up. The closing lambda names
// each test after its case instead of its index.
INSTANTIATE_TEST_SUITE_P(ContentTypes, ContentTypeTest, ::testing::Values(
    // file names: only the last extension counts, in any case
    TypeCase{"UpperCaseJpg", "HOLIDAY.JPG", true, "image/jpeg"},
    TypeCase{"TarGz", "x.tar.gz", true, "application/octet-stream"},
    TypeCase{"NoDot", "README", true, "application/octet-stream"},
    TypeCase{"TrailingDot", "x.", true, "application/octet-stream"},
    TypeCase{"UnknownWord", ".word", true, "application/octet-stream"},
    TypeCase{"OggIsAudioHere", "song.ogg", true, "audio/ogg"},
    TypeCase{"NewOfficeOldType", "sheet.xlsx", true, "application/vnd.ms-excel"},
    TypeCase{"PlusSigns", "a.h++", true, "text/x-c++hdr"},
    TypeCase{"Heic", "IMG_1.heic", true, "image/heic"},
    // extensions: with or without the dot alike
    TypeCase{"ExtWithDot", ".jpg", false, "image/jpeg"},
    TypeCase{"ExtWithoutDot", "jpg", false, "image/jpeg"},
    TypeCase{"ExtMixedCase", ".Mp4", false, "video/mp4"},
    TypeCase{"ExtInnerDot", "a.b", false, "application/octet-stream"},
    TypeCase{"ExtDotOnly", ".", false, "application/octet-stream"},
    TypeCase{"ExtEmpty", "", false, "application/octet-stream"},
    TypeCase{"ExtLast", "aac", false, "audio/aac"},
    TypeCase{"ExtFirst", "cod", false, "image/cis-cod"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SyncConstantsTest, MediaSourcesFromTheDefaultLists)
{
    const auto picture = SyncConstants::getDefaultPictureExtensions();
    const auto video = SyncConstants::getDefaultVideoExtensions();
    const auto audio = SyncConstants::getDefaultAudioExtensions();
    // These counts feed the checks on the combined list below: 12 + 21 + 4 gives the 37 extensions
    // of the "file" source.
    EXPECT_EQ(picture.size(), 12u);
    EXPECT_EQ(video.size(), 21u);
    EXPECT_EQ(audio.size(), 4u);

    const auto sources = SyncConstants::getMediaSyncSourceInfos(picture, video, audio);
    ASSERT_EQ(sources.size(), 4u);
    // The order is part of the contract, because each source is compared by index.
    const char *const names[][2] = {{"picture", "pictures"}, {"video", "videos"}, {"audio", "audios"}, {"file", "files"}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(sources[i].getName(), names[i][0]);
        EXPECT_EQ(sources[i].getListKey(), names[i][1]);
        // The first three sources take the extensions they list. The last one is exclusive: it
        // carries all the media extensions as the ones it does not take.
        EXPECT_EQ(sources[i].isInclusive(), i < 3) << names[i][0];
    }
    EXPECT_EQ(sources[0].getExtensions(), picture);
    const auto files = sources[3].getExtensions();
    // The lists are joined in argument order. Pictures fill indexes 0 to 11, so index 12 is the
    // first video extension, and the last entry is the last audio one.
    ASSERT_EQ(files.size(), 37u);
    EXPECT_EQ(files.front(), ".jpg");
    EXPECT_EQ(files[12], ".wmv");
    EXPECT_EQ(files.back(), ".wav");

    const auto folders = SyncConstants::getFolderSyncSourceInfos();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].getName(), "folder");
    EXPECT_EQ(folders[0].getListKey(), "folders");
    // The folder source holds one empty extension, which is not the same as an empty list.
    EXPECT_EQ(folders[0].getExtensions(), std::vector<std::string>{""});
    EXPECT_TRUE(folders[0].isInclusive());
}

TEST(SyncConstantsTest, Names)
{
    EXPECT_EQ(SyncConstants::getMetadataFileName(), ".syncmetadata");
    EXPECT_EQ(SyncConstants::getAllSourceNames(),
              (std::vector<std::string>{"folder", "picture", "video", "audio", "file"}));
    EXPECT_EQ(SyncConstants::getLastSyncTimeSourceNames(), (std::vector<std::string>{"media", "folder"}));
    // These are regular expressions and not plain names, so the unescaped dot in the second one
    // stands for any one character.
    EXPECT_EQ(SyncConstants::getExcludedFilePatterns(), (std::vector<std::string>{"^\\..+", ".syncmetadata"}));
    EXPECT_TRUE(SyncConstants::getExtraIgnoredFilePatterns().empty());
}

// The configured pattern: one class of the nine characters the service refuses.
const char *const kPattern = "[<>:\"\\\\/|?*]";

TEST(InvalidCharsFilterTest, Names)
{
    // The same filter also refuses control characters, which the configured pattern does not list.
    const Sync::InvalidCharsFilter filter(kPattern, "/root");
    for (const char *bad : {"a:b", "what?", "x*", "pipe|", "back\\slash", "\"q\"", "<", ">"})
        EXPECT_TRUE(filter.hasInvalidChars(bad)) << bad;
    // Bytes outside ASCII are accepted, so names with umlauts pass, and an empty name has nothing
    // to refuse.
    for (const char *good : {"plain.txt", "ümlaut ß", "a-b_c (1)", ""})
        EXPECT_FALSE(filter.hasInvalidChars(good)) << good;

    // Names that Linux allows but the messages cannot carry.
    for (const char *control : {"tab\there", "new\nline", "bell\a", "del\x7f"})
        EXPECT_TRUE(filter.hasInvalidChars(control)) << "control character in a name";

    // The pattern is searched for anywhere in the name, so "abc" is found inside "xABCx"; a
    // whole-name match would miss it.
    EXPECT_TRUE(Sync::InvalidCharsFilter("abc", "/r").hasInvalidChars("xABCx")) << "case is ignored";
    EXPECT_FALSE(Sync::InvalidCharsFilter("", "/r").hasInvalidChars("a:b"));
    // A pattern that does not compile throws from the constructor, unlike in ExcludedFilter, where
    // such a pattern is dropped.
    EXPECT_THROW(Sync::InvalidCharsFilter("[", "/r"), std::regex_error);
}

TEST(InvalidCharsFilterTest, FoldersBelowTheRootOnly)
{
    // Only the components between the root and the last slash are tested. For
    // "/home/u/Sync/a/b?/file.txt" those are "a" and "b?", and the second one fails.
    const Sync::InvalidCharsFilter filter(kPattern, "/home/u/Sync");
    EXPECT_TRUE(filter.isInInvalidFolder("/home/u/Sync/a:b/c/file.txt"));
    EXPECT_TRUE(filter.isInInvalidFolder("/home/u/Sync/a/b?/file.txt"));
    EXPECT_FALSE(filter.isInInvalidFolder("/home/u/Sync/a/b/fi:le.txt")) << "the name itself is not a folder";
    EXPECT_FALSE(filter.isInInvalidFolder("/home/u/Sync/file.txt"));
    // This path holds a colon but does not lie below the root, so it is not judged at all; the
    // same goes for a relative or empty path.
    EXPECT_FALSE(filter.isInInvalidFolder("/home/u:x/file.txt"));
    EXPECT_FALSE(filter.isInInvalidFolder("relative"));
    EXPECT_FALSE(filter.isInInvalidFolder(""));

    // A colon in the root itself must not condemn everything under it, while "b:c" further down is
    // still caught.
    const Sync::InvalidCharsFilter colonRoot(kPattern, "/home/u/My:Sync");
    EXPECT_FALSE(colonRoot.isInInvalidFolder("/home/u/My:Sync/a/b/file.txt"))
        << "the root folder's own name is never tested";
    EXPECT_TRUE(colonRoot.isInInvalidFolder("/home/u/My:Sync/a/b:c/file.txt"));
}

} // namespace

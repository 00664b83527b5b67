#include "platform/shellabi/ShellHandles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace ShellAbi;

namespace {

/// A DROPFILES block of the given bytes after its header, names at offset pFiles.
HGLOBAL dropBlock(DWORD pFiles, const std::vector<unsigned char> &names)
{
    HGLOBAL block = GlobalAlloc(pFiles + names.size());
    auto *bytes = static_cast<unsigned char *>(GlobalLock(block));
    DROPFILES header {};
    header.pFiles = pFiles;
    header.fWide = 1;
    std::memcpy(bytes, &header, sizeof header);
    std::memcpy(bytes + pFiles, names.data(), names.size());
    GlobalUnlock(block);
    return block;
}

std::u16string name(HDROP drop, UINT index)
{
    const UINT length = DragQueryFileW(drop, index, nullptr, 0);
    std::u16string text(length + 1, u'\0');
    EXPECT_EQ(DragQueryFileW(drop, index, &text[0], length + 1), length);
    text.resize(length);
    return text;
}

} // namespace

TEST(DragQueryFileTest, ReadsOnlyWholeAlignedNamesInsideTheBlock)
{
    HGLOBAL made = makeDropFiles({u"/r/a", u"/r/b\\c"});
    EXPECT_EQ(DragQueryFileW(made, 0xFFFFFFFFu, nullptr, 0), 2u);
    EXPECT_EQ(name(made, 1), u"/r/b\\c");
    GlobalFree(made);

    // "ab" and half a character, no terminator: the half is not read.
    HGLOBAL odd = dropBlock(sizeof(DROPFILES), {'a', 0, 'b', 0, 'c'});
    EXPECT_EQ(DragQueryFileW(odd, 0xFFFFFFFFu, nullptr, 0), 1u);
    EXPECT_EQ(name(odd, 0), u"ab");
    GlobalFree(odd);

    // Names at an odd offset would be misaligned characters: the block holds none.
    HGLOBAL misaligned = dropBlock(sizeof(DROPFILES) + 1, {'a', 0, 0, 0});
    EXPECT_EQ(DragQueryFileW(misaligned, 0xFFFFFFFFu, nullptr, 0), 0u);
    EXPECT_EQ(DragQueryFileW(misaligned, 0, nullptr, 0), 0u);
    GlobalFree(misaligned);

    // A copy is cut to the buffer and terminated.
    HGLOBAL one = makeDropFiles({u"/long/name"});
    char16_t small[4] = {u'x', u'x', u'x', u'x'};
    EXPECT_EQ(DragQueryFileW(one, 0, small, 4), 3u);
    EXPECT_EQ(std::u16string(small), u"/lo");
    GlobalFree(one);
}

/*
 * Checks CFilePath's split against a table of paths, including the join back to each input. It
 * also checks that FromString appends, and that AddLongPathPrefix starts at 260 characters and
 * never prefixes twice.
 */
#include "support/file_path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// directory is a std::wstring so that the table can hold the built long directory; the other
// expected parts are literals.
struct SplitCase {
    std::wstring path;
    const wchar_t* drive;
    std::wstring directory;
    const wchar_t* fileName;
    const wchar_t* extension;
};

TEST(FilePath, SplitsIntoFourPartsAndJoinsBack)
{
    // 402 characters: a separator, 400 letters and a separator.
    const std::wstring longDirectory = L"\\" + std::wstring(400, L'd') + L"\\";
    // Dots inside the directory never count, because the extension is searched for only after the
    // last separator; so "C:\\my.dir\\file" has none. A leading dot, as in ".profile", makes the
    // whole name an extension.
    const SplitCase cases[] = {
        {L"C:\\dir\\file.ext", L"C:", L"\\dir\\", L"file", L".ext"},
        {L"\\dir\\file.ext", L"", L"\\dir\\", L"file", L".ext"},
        {L"C:/dir/sub/file.ext", L"C:", L"/dir/sub/", L"file", L".ext"},
        {L"C:\\dir/mixed\\file.ext", L"C:", L"\\dir/mixed\\", L"file", L".ext"},
        {L"C:\\dir\\file", L"C:", L"\\dir\\", L"file", L""},
        {L"C:\\my.dir\\file", L"C:", L"\\my.dir\\", L"file", L""},
        {L"C:\\my.dir\\v1.2\\file.tar.gz", L"C:", L"\\my.dir\\v1.2\\", L"file.tar", L".gz"},
        {L"C:\\dir\\", L"C:", L"\\dir\\", L"", L""},
        // A program run from a drive root: the folder is the root itself.
        {L"C:\\setup.exe", L"C:", L"\\", L"setup", L".exe"},
        {L"\\setup.exe", L"", L"\\", L"setup", L".exe"},
        {L"C:file.ext", L"C:", L"", L"file", L".ext"},
        {L"C:", L"C:", L"", L"", L""},
        {L"file.ext", L"", L"", L"file", L".ext"},
        {L"file.", L"", L"", L"file", L"."},
        {L".profile", L"", L"", L"", L".profile"},
        {L"\\\\server\\share\\setup.msi", L"", L"\\\\server\\share\\", L"setup", L".msi"},
        {L"", L"", L"", L"", L""},
        // Parts longer than the classic 256-character buffers are kept whole.
        {L"D:" + longDirectory + L"x.msi", L"D:", longDirectory, L"x", L".msi"},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.path);
        const CFilePath path(c.path);
        EXPECT_EQ(path.drive, c.drive);
        EXPECT_EQ(path.directory, c.directory);
        EXPECT_EQ(path.fileName, c.fileName);
        EXPECT_EQ(path.extension, c.extension);
        // Every case must also rebuild its input exactly, so no character may be dropped or moved
        // between parts.
        EXPECT_EQ(path.ToString(), c.path);
    }
}

TEST(FilePath, FromStringAppendsToTheParts)
{
    CFilePath path(L"C:\\a\\b.c");
    // A second FromString appends to every part instead of replacing it, so each field holds
    // pieces of both paths.
    path.FromString(L"D:\\e\\f.g");
    EXPECT_EQ(path.drive, L"C:D:");
    EXPECT_EQ(path.directory, L"\\a\\\\e\\");
    EXPECT_EQ(path.fileName, L"bf");
    EXPECT_EQ(path.extension, L".c.g");
}

TEST(FilePath, AddLongPathPrefixFromTwoHundredSixtyCharacters)
{
    const std::wstring base = L"C:\\";
    // The base takes 3 characters, so 256 letters make 259.
    std::wstring path259 = base + std::wstring(259 - base.size(), L'a');
    ASSERT_EQ(path259.size(), 259u);
    const std::wstring original259 = path259;
    EXPECT_FALSE(AddLongPathPrefix(path259));
    EXPECT_EQ(path259, original259);

    std::wstring path260 = base + std::wstring(260 - base.size(), L'a');
    const std::wstring original260 = path260;
    EXPECT_TRUE(AddLongPathPrefix(path260));
    EXPECT_EQ(path260, L"\\\\?\\" + original260);

    // Already prefixed: left alone, whatever its length.
    EXPECT_FALSE(AddLongPathPrefix(path260));
    EXPECT_EQ(path260, L"\\\\?\\" + original260);
    // A prefixed path shorter than 260 already fails the length test and stays as it is.
    std::wstring shortPrefixed = L"\\\\?\\C:\\x";
    EXPECT_FALSE(AddLongPathPrefix(shortPrefixed));
    EXPECT_EQ(shortPrefixed, L"\\\\?\\C:\\x");

    // An empty path is shorter than 260 and so stays empty.
    std::wstring empty;
    EXPECT_FALSE(AddLongPathPrefix(empty));
    EXPECT_EQ(empty, L"");
}

}  // namespace

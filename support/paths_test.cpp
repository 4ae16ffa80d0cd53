/*
 * Exercises the path helpers against the real file system inside a scratch folder for each
 * process, including paths past 260 characters. It also covers the temporary, module and special
 * folders.
 */
#include "support/paths.h"

#include <gtest/gtest.h>
#include <shlobj.h>
#include <shlwapi.h>

#include "support/file_path.h"

namespace {

// Unlike FileExists, this also requires the directory attribute, so a file of the same name does
// not pass.
bool IsFolder(const std::wstring& path)
{
    std::wstring query = path;
    AddLongPathPrefix(query);
    DWORD attributes = GetFileAttributesW(query.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A scratch folder in the temporary folder, removed with everything under it.
class PathsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        wchar_t temp[MAX_PATH + 1];
        GetTempPathW(MAX_PATH + 1, temp);
        // The process id keeps test processes that run at the same time apart. Removing the folder
        // in SetUp clears whatever an interrupted earlier run left behind.
        root = std::wstring(temp) + L"kxpaths" + std::to_wstring(GetCurrentProcessId());
        Remove();
    }
    void TearDown() override { Remove(); }

    void Remove()
    {
        // Never let a fault here reach beyond this test's own folder.
        ASSERT_NE(std::wstring::npos, root.find(L"\\kxpaths"));
        // root must be a drive path, because the "\\?\" prefix added below needs an absolute name.
        ASSERT_TRUE(root.size() > 3 && root[1] == L':');
        RemoveTree(L"\\\\?\\" + root);
    }

    // Depth-first removal through long-path names, so that deep trees go too.
    static void RemoveTree(const std::wstring& folder)
    {
        WIN32_FIND_DATAW entry;
        // Searching "folder\\*" lists every entry, including "." and "..". Those two are skipped,
        // since recursing into them would never end.
        HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = entry.cFileName;
                if (name == L"." || name == L"..") continue;
                if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    RemoveTree(folder + L"\\" + name);
                else
                    DeleteFileW((folder + L"\\" + name).c_str());
            } while (FindNextFileW(search, &entry));
            FindClose(search);
        }
        // Runs only after the contents are gone, because only an empty folder can be removed.
        RemoveDirectoryW(folder.c_str());
    }

    std::wstring root;
};

TEST_F(PathsTest, CreateFolderTreeMakesEveryMissingParent)
{
    ASSERT_FALSE(FileExists(root));
    // A trailing separator is allowed, and both levels must exist afterwards.
    EXPECT_TRUE(CreateFolderTree(root + L"\\A\\B\\"));
    EXPECT_TRUE(IsFolder(root + L"\\A"));
    EXPECT_TRUE(IsFolder(root + L"\\A\\B"));
}

TEST_F(PathsTest, CreateFolderTreeAcceptsForwardSlashes)
{
    std::wstring mixed = root + L"/C/D";
    // Forward slashes must give the same folders as backslashes.
    EXPECT_TRUE(CreateFolderTree(mixed));
    EXPECT_TRUE(IsFolder(root + L"\\C"));
    EXPECT_TRUE(IsFolder(root + L"\\C\\D"));
}

TEST_F(PathsTest, CreateFolderTreeOfAnExistingFolderSucceeds)
{
    ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr));
    EXPECT_TRUE(CreateFolderTree(root));
    // An existing folder with a trailing separator, and the empty path, both count as success.
    EXPECT_TRUE(CreateFolderTree(root + L"\\"));
    EXPECT_TRUE(CreateFolderTree(L""));
}

TEST_F(PathsTest, CreateFolderTreeFailsWhereAFileBlocksThePath)
{
    ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr));
    const std::wstring file = root + L"\\file";
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    CloseHandle(h);
    // "file" exists as a file, so the folder "file\\sub" cannot be created beneath it.
    EXPECT_FALSE(CreateFolderTree(file + L"\\sub"));
}

TEST_F(PathsTest, LongPathsAreCreatedAndFound)
{
    std::wstring deep = root;
    while (deep.size() < 300) deep += L"\\segment0123456789";
    ASSERT_GE(deep.size(), 260u);
    EXPECT_FALSE(FileExists(deep));
    EXPECT_TRUE(CreateFolderTree(deep));
    EXPECT_TRUE(FileExists(deep));
    EXPECT_TRUE(IsFolder(deep));
}

TEST_F(PathsTest, FileExistsForFilesAndFoldersWithoutTrailingSeparator)
{
    ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr));
    EXPECT_TRUE(FileExists(root));
    EXPECT_FALSE(FileExists(root + L"\\missing.txt"));
    const std::wstring file = root + L"\\present.txt";
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    CloseHandle(h);
    EXPECT_TRUE(FileExists(file));
}

TEST(Paths, TempFolderIsTheSystemsFollowedByTheName)
{
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    EXPECT_EQ(std::wstring(temp) + L"Kestrilon!", GetTempFolder(L"Kestrilon!", true));
    EXPECT_EQ(std::wstring(temp) + L"Kestrilon!", GetTempFolder(L"Kestrilon!", false));
    // An empty name gives the temporary folder alone, with its separator.
    EXPECT_EQ(std::wstring(temp), GetTempFolder(L"", false));
    EXPECT_EQ(L"", GetTempFolder(L"D:\\X", false));
    // With always false, both a drive name and a "\\?\" name count as absolute and give the empty
    // text.
    EXPECT_EQ(L"", GetTempFolder(L"\\\\?\\C:\\X", false));
    EXPECT_EQ(L'\\', GetTempFolder(L"", true).back());
}

// A temporary folder longer than the system's limit gives no folder at all,
// never the name alone (which would be relative to the current folder).
TEST(Paths, TempFolderTooLongForTheSystemIsEmpty)
{
    // 32768 characters fits the largest environment value. GetTempPathW reads TMP first, so the
    // 303-character value set below becomes the temporary folder.
    wchar_t saved[32768];
    const DWORD savedLength = GetEnvironmentVariableW(L"TMP", saved, ARRAYSIZE(saved));
    const std::wstring longFolder = L"C:\\" + std::wstring(300, L'x');
    ASSERT_TRUE(SetEnvironmentVariableW(L"TMP", longFolder.c_str()));

    const std::wstring folder = GetTempFolder(L"Kestrilon!", true);

    // Restored before checking; a null value deletes TMP if it was not set before.
    SetEnvironmentVariableW(L"TMP", savedLength ? saved : nullptr);
    EXPECT_EQ(L"", folder);
}

TEST(Paths, ModuleFolderHoldsTheRunningProgram)
{
    const std::wstring folder = GetModuleFolder(nullptr);
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(L'\\', folder.back());
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    CFilePath path(self);
    // The folder plus the program's file name and extension must rebuild its full path.
    EXPECT_EQ(folder + path.fileName + path.extension, std::wstring(self));
}

TEST(Paths, SystemSpecialFolderHoldsTheSystemLibraries)
{
    const std::wstring system = GetSpecialFolder(CSIDL_SYSTEM);
    ASSERT_FALSE(system.empty());
    EXPECT_EQ(L'\\', system.back());
    EXPECT_TRUE(FileExists(system + L"kernel32.dll"));
    EXPECT_EQ(L"", GetSpecialFolder(0x7FFF));  // no such folder
}

}  // namespace

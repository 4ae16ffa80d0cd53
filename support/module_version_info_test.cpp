/*
 * Compares what CModuleVersionInfo reads from the installer library with the system's own version
 * queries. It also checks that failed loads give false and drop values from earlier loads.
 */
#include "support/module_version_info.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <winver.h>

#include <algorithm>
#include <vector>

#include "support/version_number.h"

namespace {

// Reads one string of a file's version resource through the system's own
// lookup, in the file's first translation.
std::wstring SystemVersionString(const std::wstring& file, const wchar_t* name)
{
    DWORD unused = 0;
    DWORD size = GetFileVersionInfoSizeW(file.c_str(), &unused);
    // "?" marks a failure to read the resource, so it never equals a loaded value; a missing
    // string gives the empty text instead.
    if (!size) return L"?";
    std::vector<BYTE> data(size);
    if (!GetFileVersionInfoW(file.c_str(), 0, size, data.data())) return L"?";
    WORD* translation = nullptr;
    UINT length = 0;
    // The translation entry is two WORDs, language and then code page, so fewer than 4 bytes
    // cannot be used.
    if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length) ||
        length < 4)
        return L"?";
    wchar_t query[80];
    // The two WORDs become eight hex digits naming the string table, followed by the string's
    // name.
    wsprintfW(query, L"\\StringFileInfo\\%04x%04x\\%s", translation[0], translation[1], name);
    wchar_t* value = nullptr;
    if (!VerQueryValueW(data.data(), query, reinterpret_cast<void**>(&value), &length)) return L"";
    return value;
}

TEST(CModuleVersionInfo, ReadsTheInstallerLibraryLikeTheSystemDoes)
{
    CModuleVersionInfo info;
    ASSERT_TRUE(info.Load(L"msi.dll"));
    std::wstring expected = SystemVersionString(L"msi.dll", L"FileVersion");
    // Spaces are removed from the system's string because the loaded file_version is expected
    // without them.
    expected.erase(std::remove(expected.begin(), expected.end(), L' '), expected.end());
    EXPECT_EQ(expected, info.values.Get(L"file_version"));
    EXPECT_EQ(SystemVersionString(L"msi.dll", L"CompanyName"), info.values.Get(L"company_name"));
    const CVersionNumber version(info.values.Get(L"file_version"));
    EXPECT_FALSE(version.IsZero());
    EXPECT_GE(version.major, 2u);
}

TEST(CModuleVersionInfo, FilesWithoutVersionInformationGiveFalse)
{
    CModuleVersionInfo info;
    EXPECT_FALSE(info.Load(L""));
    EXPECT_FALSE(info.Load(L"C:\\no\\such\\file.dll"));
    EXPECT_EQ(0u, info.values.GetCount());

    // A freshly written four-byte text file has no version resource, so Load must give false for
    // it.
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    const std::wstring plain = std::wstring(temp) + L"kxplain.txt";
    HANDLE h = CreateFileW(plain.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    DWORD written = 0;
    WriteFile(h, "text", 4, &written, nullptr);
    CloseHandle(h);
    EXPECT_FALSE(info.Load(plain));
    DeleteFileW(plain.c_str());
}

TEST(CModuleVersionInfo, ReloadingForgetsThePreviousFile)
{
    CModuleVersionInfo info(L"msi.dll");
    ASSERT_NE(L"", info.values.Get(L"file_version"));
    EXPECT_FALSE(info.Load(L"C:\\no\\such\\file.dll"));
    EXPECT_FALSE(info.values.Has(L"file_version"));
}

}  // namespace

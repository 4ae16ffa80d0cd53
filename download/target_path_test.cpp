/*
 * GoogleTest checks of path splitting and joining with either separator, of the names a download
 * may create, and of the URL and path limits the downloader takes. Each name case states only
 * whether it is accepted; the reason text is printed when a case fails.
 */
#include "download/target_path.h"

#include <gtest/gtest.h>

namespace {

TEST(TargetPath, ParentFolder)
{
    EXPECT_EQ(ParentFolder(L"C:\\Temp\\Kestrilon!\\setup.msi"), L"C:\\Temp\\Kestrilon!");
    EXPECT_EQ(ParentFolder(L"C:\\setup.msi"), L"C:\\");
    EXPECT_EQ(ParentFolder(L"\\setup.exe"), L"\\");
    EXPECT_EQ(ParentFolder(L"/tmp/dir/out.bin"), L"/tmp/dir");
    EXPECT_EQ(ParentFolder(L"/out.bin"), L"/");
    // A mixed path splits at its last separator, whichever kind it is.
    EXPECT_EQ(ParentFolder(L"C:/mixed\\out.bin"), L"C:/mixed");
    EXPECT_EQ(ParentFolder(L"out.bin"), L"");
}

TEST(TargetPath, JoinPath)
{
    EXPECT_EQ(JoinPath(L"C:\\Temp\\", L"setup.msi"), L"C:\\Temp\\setup.msi");
    EXPECT_EQ(JoinPath(L"C:\\Temp", L"setup.msi"), L"C:\\Temp\\setup.msi");
    // A folder with both separators gets a backslash; one written only with slashes gets a slash.
    EXPECT_EQ(JoinPath(L"C:/mixed\\dir", L"a"), L"C:/mixed\\dir\\a");
    // "C:" has no separator, so a backslash is added.
    EXPECT_EQ(JoinPath(L"C:", L"a"), L"C:\\a");
    EXPECT_EQ(JoinPath(L"/tmp/", L"a"), L"/tmp/a");
    EXPECT_EQ(JoinPath(L"/tmp", L"a"), L"/tmp/a");
    EXPECT_EQ(JoinPath(L"", L"a"), L"a");
}

struct FileNameCase {
    std::wstring name;
    bool accepted;
};

TEST(TargetPath, CheckDownloadFileName)
{
    // Accepted: names whose device part has more than one letter after COM or LPT, a digit 0, a
    // leading dot or space, and 255 characters. Refused: traversal, a drive prefix, a stream,
    // reserved characters, control characters including an embedded NUL, trailing dots or spaces,
    // and device names in any case, with an extension or with spaces before it.
    const FileNameCase cases[] = {
        {L"setup.msi", true},
        {L"Kestrilon Setup 3.4.msi", true},
        {L".hidden", true},
        {L"a..b", true},
        {L"CONFIG.SYS", true},
        {L"COM10", true},
        {L"LPT0.txt", true},
        {L"con2.msi", true},
        {L" leading space", true},
        {L"\u00E9t\u00E9.msi", true},
        {std::wstring(255, L'a'), true},
        {std::wstring(256, L'a'), false},
        {L"", false},
        {L".", false},
        {L"..", false},
        {L"..\\..\\..\\Users\\Public\\evil.exe", false},
        {L"a/b", false},
        {L"C:evil.exe", false},
        {L"setup.msi:stream", false},
        {L"setup.msi?tag=1", false},
        {L"a*b", false},
        {L"a<b", false},
        {L"a>b", false},
        {L"a|b", false},
        {L"a\"b", false},
        {L"tab\there", false},
        {std::wstring(L"nul\0byte", 8), false},
        {L"bell\x7f", false},
        {L"setup.msi.", false},
        {L"setup.msi ", false},
        {L"...", false},
        {L"CON", false},
        {L"con", false},
        {L"Nul.txt", false},
        {L"aux .msi", false},
        {L"PRN.tar.gz", false},
        {L"COM1", false},
        {L"lpt9.msi", false},
        {L"COM\u00B9", false},
        {L"COM\u00B2", false},
        {L"COM\u00B3", false},
        {L"LPT\u00B2", false},
        {L"aux  .msi", false},
        {L"CONIN$", false},
        {L"conout$.log", false},
    };
    for (const FileNameCase& c : cases) {
        // The name is narrowed per character only to label the trace.
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        const std::wstring reason = CheckDownloadFileName(c.name);
        EXPECT_EQ(reason.empty(), c.accepted) << std::string(reason.begin(), reason.end());
    }
}

TEST(TargetPath, WhatTheDownloaderTakes)
{
    // 9 characters of prefix plus 251 make exactly the 260-character limit.
    const std::wstring longUrl = L"http://h/" + std::wstring(251, L'a');  // 260 characters
    EXPECT_EQ(longUrl.size(), 260u);
    for (const std::wstring& url : {std::wstring(L"http://h/a.msi"), std::wstring(L"HTTP://H/A.MSI"), longUrl})
        EXPECT_EQ(DownloadUrlRefusal(url), L"") << testing::PrintToString(url);
    // Other schemes, a bare name, empty text, a truncated scheme and 261 characters are refused.
    for (const std::wstring& url : {std::wstring(L"https://h/a.msi"), std::wstring(L"ftp://h/a.msi"),
                                    std::wstring(L"file:///C:/a.msi"), std::wstring(L"a.msi"), std::wstring(L""),
                                    std::wstring(L"http:/"), longUrl + L"a"})
        EXPECT_NE(DownloadUrlRefusal(url), L"") << testing::PrintToString(url);

    EXPECT_EQ(DownloadPathRefusal(L"C:\\"), L"");
    // 3 + 257 = 260 characters is still accepted; 261 is not.
    EXPECT_EQ(DownloadPathRefusal(L"C:\\" + std::wstring(257, L'a')), L"");
    EXPECT_NE(DownloadPathRefusal(L"C:\\" + std::wstring(258, L'a')), L"");
    // Two characters are below the 3-character minimum.
    EXPECT_NE(DownloadPathRefusal(L"C:"), L"");
}

}  // namespace

/*
 * Checks the package file rules on concrete keys and URLs: which names count as file parameters,
 * how alternates parameters and file names are derived, what PlanPackageDownloads accepts or
 * refuses with a CDictionary as its parameters, and how failure messages are cut. Refusals are
 * matched by a fragment of their text rather than the whole sentence.
 */
#include "service/package_file_rules.h"

#include <gtest/gtest.h>

#include <map>

#include "app/dictionary.h"

namespace {

TEST(PackageFileRules, FileParameters)
{
    // "x_install_old" passes because the part may stand anywhere after the first character.
    for (const wchar_t* key : {L"product_install", L"msi_install", L"product_config", L"x_install_old", L"a_config"})
        EXPECT_TRUE(IsFileParameter(key)) << testing::PrintToString(std::wstring(key));
    // "_install" and "_config" fail because the part starts at index 0; "install" and "INSTALL"
    // lack the "_".
    for (const wchar_t* key : {L"install", L"_install", L"_config", L"product", L"kx_instal", L"INSTALL", L""})
        EXPECT_FALSE(IsFileParameter(key)) << testing::PrintToString(std::wstring(key));
}

TEST(PackageFileRules, AlternatesParameter)
{
    EXPECT_EQ(AlternatesParameter(L"product_install"), L"product_alturls");
    EXPECT_EQ(AlternatesParameter(L"product_config"), L"product_alturls");
    EXPECT_EQ(AlternatesParameter(L"msi_install"), L"msi_alturls");
    // Only the first "_" after index 0 counts, so "_b" is dropped.
    EXPECT_EQ(AlternatesParameter(L"a_b_install"), L"a_alturls");
    EXPECT_EQ(AlternatesParameter(L"_x_install"), L"_x_alturls");  // the "_" after the first character
}

TEST(PackageFileRules, FileNameFromUrl)
{
    EXPECT_EQ(FileNameFromUrl(L"http://h/pkg/a.msi"), L"a.msi");
    EXPECT_EQ(FileNameFromUrl(L"a.msi"), L"a.msi");
    EXPECT_EQ(FileNameFromUrl(L"/a.msi"), L"/a.msi");
    EXPECT_EQ(FileNameFromUrl(L"http://h/pkg/"), L"");
    // The backslash name survives here; PlanPackageDownloads' name check refuses it later.
    EXPECT_EQ(FileNameFromUrl(L"http://h/x/..\\..\\evil.exe"), L"..\\..\\evil.exe");
}

// Each file parameter with a value becomes one download, checked before any
// is fetched; a refused file says why.
TEST(PackageFileRules, PlanPackageDownloads)
{
    const std::wstring folder = L"C:\\Temp\\Kestrilon!\\";
    const struct {
        const wchar_t* url;
        const wchar_t* fileName;
        const wchar_t* refusal;  // a part of the reason; null: accepted
    } cases[] = {
        {L"http://h/kx.msi", L"kx.msi", nullptr},
        {L"HTTP://h/a/b/kx.msi", L"kx.msi", nullptr},
        {L"https://h/kx.msi", L"kx.msi", L"http://"},
        {L"ftp://h/kx.msi", L"kx.msi", L"http://"},
        {L"file:///C:/kx.msi", L"kx.msi", L"http://"},
        {L"http://h/x/..\\x.msi", L"..\\x.msi", L"'\\'"},
        {L"C:\\x.msi", L"C:\\x.msi", L"':'"},
        {L"http://h/CON", L"CON", L"device"},
        {L"..\\victim.txt", L"..\\victim.txt", L"'\\'"},
        {L"kx.msi", L"kx.msi", L"http://"},
    };
    // The https, ftp and file URLs give an acceptable name, so their refusal comes from the URL
    // check. The backslash and colon names are refused earlier, by the name check.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.url)));
        CDictionary params;
        params.Set(L"product_install", c.url);
        const std::vector<CPackageDownload> plan = PlanPackageDownloads(params, folder);
        ASSERT_EQ(plan.size(), 1u);
        EXPECT_EQ(plan[0].key, L"product_install");
        EXPECT_EQ(plan[0].url, c.url);
        EXPECT_EQ(plan[0].fileName, c.fileName);
        EXPECT_EQ(plan[0].targetPath, folder + c.fileName);
        if (c.refusal)
            EXPECT_NE(plan[0].refusal.find(c.refusal), std::wstring::npos) << testing::PrintToString(plan[0].refusal);
        else
            EXPECT_EQ(plan[0].refusal, L"");
    }
}

TEST(PackageFileRules, PlanRefusesWhatTheDownloaderWouldNotTake)
{
    const std::wstring folder = L"C:\\Temp\\Kestrilon!\\";  // 18 characters
    CDictionary params;
    // A URL of 261 characters; a name whose path is one character too long.
    params.Set(L"product_install", L"http://h/" + std::wstring(248, L'a') + L".msi");
    params.Set(L"msi_install", L"http://h/" + std::wstring(252, L'b') + L".msi");
    params.Set(L"product_config", L"http://h/" + std::wstring(243, L'c') + L".cfg");
    params.Set(L"install", L"ftp://not-a-file-parameter");
    params.Set(L"x_install", L"");
    std::map<std::wstring, std::wstring> refusals;
    for (const CPackageDownload& file : PlanPackageDownloads(params, folder)) refusals[file.key] = file.refusal;
    // product_install's URL is 9 + 248 + 4 = 261 characters, past 260, while its 252-character
    // name passes. msi_install's name is 256 characters and is refused by the name check before
    // its URL is looked at. product_config's 247-character name and 256-character URL pass,
    // leaving the path check. "install" is no file parameter and "x_install" is empty, so three
    // entries remain.
    ASSERT_EQ(refusals.size(), 3u);
    EXPECT_NE(refusals[L"product_install"].find(L"260"), std::wstring::npos);
    EXPECT_NE(refusals[L"msi_install"].find(L"255"), std::wstring::npos);
    EXPECT_NE(refusals[L"product_config"].find(L"path"), std::wstring::npos);
}

TEST(PackageFileRules, PlanKeepsOnlyUsableAlternates)
{
    CDictionary params;
    params.Set(L"product_install", L"http://h/kx.msi");
    // Of the six pieces, the two empty ones, the https one and the ftp one are dropped.
    params.Set(L"product_alturls", L"http://a/kx.msi;;https://b/kx.msi;ftp://c/kx.msi;http://d/kx.msi;");
    const std::vector<CPackageDownload> plan = PlanPackageDownloads(params, L"C:\\T\\");
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_EQ(plan[0].alternates, (std::vector<std::wstring>{L"http://a/kx.msi", L"http://d/kx.msi"}));
}

TEST(PackageFileRules, DownloadFailureText)
{
    EXPECT_EQ(DownloadFailureText(L"kx.msi", L"http://h/kx.msi", L""),
              L"Setup could not download kx.msi from http://h/kx.msi.");
    EXPECT_EQ(DownloadFailureText(L"kx.msi", L"https://h/kx.msi", L"only http:// addresses are downloaded"),
              L"Setup could not download kx.msi from https://h/kx.msi: only http:// addresses are downloaded.");
    // Both 5000-character inputs are cut to 300 characters plus "...", while the reason is added
    // whole.
    const std::wstring text = DownloadFailureText(std::wstring(5000, L'n'), std::wstring(5000, L'u'), L"why");
    EXPECT_EQ(text, L"Setup could not download " + std::wstring(300, L'n') + L"... from " + std::wstring(300, L'u') +
                        L"...: why.");
}

}  // namespace

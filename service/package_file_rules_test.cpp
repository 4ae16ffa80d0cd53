#include "service/package_file_rules.h"

#include <gtest/gtest.h>

namespace {

TEST(PackageFileRules, FileParameters)
{
    for (const wchar_t* key : {L"product_install", L"msi_install", L"product_config", L"x_install_old", L"a_config"})
        EXPECT_TRUE(IsFileParameter(key)) << testing::PrintToString(std::wstring(key));
    for (const wchar_t* key : {L"install", L"_install", L"_config", L"product", L"kx_instal", L"INSTALL", L""})
        EXPECT_FALSE(IsFileParameter(key)) << testing::PrintToString(std::wstring(key));
}

TEST(PackageFileRules, AlternatesParameter)
{
    EXPECT_EQ(AlternatesParameter(L"product_install"), L"product_alturls");
    EXPECT_EQ(AlternatesParameter(L"product_config"), L"product_alturls");
    EXPECT_EQ(AlternatesParameter(L"msi_install"), L"msi_alturls");
    EXPECT_EQ(AlternatesParameter(L"a_b_install"), L"a_alturls");
    EXPECT_EQ(AlternatesParameter(L"_x_install"), L"_x_alturls");  // the "_" after the first character
}

TEST(PackageFileRules, FileNameFromUrl)
{
    EXPECT_EQ(FileNameFromUrl(L"http://h/pkg/a.msi"), L"a.msi");
    EXPECT_EQ(FileNameFromUrl(L"a.msi"), L"a.msi");
    EXPECT_EQ(FileNameFromUrl(L"/a.msi"), L"/a.msi");
    EXPECT_EQ(FileNameFromUrl(L"http://h/pkg/"), L"");
    EXPECT_EQ(FileNameFromUrl(L"http://h/x/..\\..\\evil.exe"), L"..\\..\\evil.exe");
}

}  // namespace

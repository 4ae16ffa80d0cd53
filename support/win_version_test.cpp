#include "support/win_version.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

TEST(CWinVersion, IdentifierIsFamilyMajorMinor)
{
    const CWinVersion version;
    ASSERT_TRUE(version.IsNtFamily());
    const std::wstring expected =
        L"1." + std::to_wstring(version.GetMajorVersion()) + L"." + std::to_wstring(version.GetMinorVersion());
    EXPECT_EQ(expected, version.ToString());
    EXPECT_GE(version.GetMajorVersion(), 5u);
    EXPECT_EQ(&CWinVersion::Current(), &CWinVersion::Current());
    EXPECT_EQ(version.ToString(), CWinVersion::Current().ToString());
    EXPECT_EQ(version.GetMajorVersion() == 5 && version.GetMinorVersion() == 1, CWinVersion::IsWindowsXP());
    EXPECT_EQ(version.GetMajorVersion() == 5 && version.GetMinorVersion() == 0, CWinVersion::IsWindows2000());
}

}  // namespace

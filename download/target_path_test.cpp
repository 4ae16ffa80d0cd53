#include "download/target_path.h"

#include <gtest/gtest.h>

namespace {

TEST(TargetPath, ParentFolder)
{
    EXPECT_EQ(ParentFolder(L"C:\\Temp\\Kestrilon!\\setup.msi"), L"C:\\Temp\\Kestrilon!");
    EXPECT_EQ(ParentFolder(L"C:\\setup.msi"), L"C:\\");
    EXPECT_EQ(ParentFolder(L"/tmp/dir/out.bin"), L"/tmp/dir");
    EXPECT_EQ(ParentFolder(L"/out.bin"), L"/");
    EXPECT_EQ(ParentFolder(L"C:/mixed\\out.bin"), L"C:/mixed");
    EXPECT_EQ(ParentFolder(L"out.bin"), L"");
}

TEST(TargetPath, JoinPath)
{
    EXPECT_EQ(JoinPath(L"C:\\Temp\\", L"setup.msi"), L"C:\\Temp\\setup.msi");
    EXPECT_EQ(JoinPath(L"/tmp/", L"a"), L"/tmp/a");
#ifdef _WIN32
    EXPECT_EQ(JoinPath(L"C:\\Temp", L"setup.msi"), L"C:\\Temp\\setup.msi");
#else
    EXPECT_EQ(JoinPath(L"/tmp", L"a"), L"/tmp/a");
#endif
}

}  // namespace

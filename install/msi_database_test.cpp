// The package database owners and the version query, on real packages under
// Wine's Windows Installer.
#include "install/msi_database.h"

#include <msiquery.h>

#include <gtest/gtest.h>

#include "support/errors.h"
#include "tests/harness/host_path.h"
#include "tests/packages/test_packages.h"

namespace {

using namespace kx_test_packages;

std::wstring PackagePath(const wchar_t* file)
{
    return HostPathToWindows(KX_TEST_PACKAGES_DIR) + L"\\" + file;
}

// The code of the CMsiException that call throws, or 0 when it throws none.
template <typename Call>
uint32_t ThrownCode(Call call)
{
    try {
        call();
    } catch (CMsiException* error) {
        const uint32_t code = static_cast<uint32_t>(error->code);
        error->Delete();
        return code;
    }
    return 0;
}

// Every handle a read opened is closed when its owner goes: at the end of
// each test nothing is left for MsiCloseAllHandles to close. (Wine's
// MsiCloseHandle answers 0 even for a database with a live view, so the
// owners' own verified closes cannot show a leak.)
class MsiDatabase : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(MsiCloseAllHandles(), 0u) << "handles left by an earlier test"; }
    void TearDown() override { EXPECT_EQ(MsiCloseAllHandles(), 0u) << "handles left open"; }
};

TEST_F(MsiDatabase, ReadsThePackageVersion)
{
    CMsiDatabase database;
    database.Open(PackagePath(kKx5001File), kMsiOpenTransact);
    ASSERT_NE(database.handle, 0u);
    std::wstring version = L"untouched";
    EXPECT_TRUE(ReadPackageVersion(database, version));
    EXPECT_EQ(version, kKx5001Version);
    // The view and the record of the query are closed again: the database
    // closes cleanly afterwards.
    database.Close();
    EXPECT_EQ(database.handle, 0u);
}

TEST_F(MsiDatabase, PackageWithoutVersionLeavesTheTextAlone)
{
    CMsiDatabase database;
    database.Open(PackagePath(kNoVersionFile), kMsiOpenTransact);
    std::wstring version = L"untouched";
    EXPECT_FALSE(ReadPackageVersion(database, version));
    EXPECT_EQ(version, L"untouched");
}

TEST_F(MsiDatabase, WhatIsNotAPackageThrows)
{
    for (const std::wstring& path : {PackagePath(kNotAPackageFile), PackagePath(L"missing.msi"), std::wstring()}) {
        SCOPED_TRACE(testing::PrintToString(path));
        CMsiDatabase database;
        EXPECT_NE(ThrownCode([&] { database.Open(path, kMsiOpenTransact); }), 0u);
        EXPECT_EQ(database.handle, 0u);
    }
}

TEST_F(MsiDatabase, ViewsReadEmptyAndLongFields)
{
    CMsiDatabase database;
    database.Open(PackagePath(kName300File), kMsiOpenTransact);
    CMsiView view;
    view.OpenView(database, L"SELECT `Value`, `Property` FROM `Property` WHERE `Property`='ProductName'");
    view.Execute(nullptr);
    CMsiRecord record;
    ASSERT_EQ(view.Fetch(record), static_cast<UINT>(ERROR_SUCCESS));
    EXPECT_EQ(record.GetString(1), kName300ProductName);
    EXPECT_EQ(record.GetString(2), L"ProductName");
    EXPECT_EQ(record.GetString(3), L"");  // past the last field: empty
    EXPECT_EQ(view.Fetch(record), static_cast<UINT>(ERROR_NO_MORE_ITEMS));
    EXPECT_EQ(record.handle, 0u);

    // A view opened again closes the one it held.
    view.OpenView(database, L"SELECT `Value` FROM `Property` WHERE `Property`='ProductCode'");
    view.Execute(nullptr);
    ASSERT_EQ(view.Fetch(record), static_cast<UINT>(ERROR_SUCCESS));
    EXPECT_EQ(record.GetString(1), kName300ProductCode);

    EXPECT_NE(ThrownCode([&] { view.OpenView(database, L"SELECT nonsense FROM"); }), 0u);
}

TEST(MsiHandle, CloseFailureIsThrownOutsideUnwinding)
{
    // A handle value Windows Installer never gave out.
    EXPECT_EQ(ThrownCode([] { CMsiHandle bogus(0x7FFFFF00, true); }), static_cast<uint32_t>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(ThrownCode([] {
                  CMsiHandle bogus(0x7FFFFF00, true);
                  bogus.Close();
              }),
              static_cast<uint32_t>(ERROR_INVALID_HANDLE));
    // Not owned: the destructor leaves it alone.
    EXPECT_EQ(ThrownCode([] { CMsiHandle borrowed(0x7FFFFF00, false); }), 0u);
}

TEST(MsiHandle, CloseFailureDuringAnotherExceptionDoesNotEndTheProcess)
{
    bool caught = false;
    try {
        CMsiView view;
        view.handle = 0x7FFFFF01;
        CMsiRecord record(0x7FFFFF02, true);
        throw std::runtime_error("first");
    } catch (const std::runtime_error& error) {
        caught = std::string(error.what()) == "first";
    }
    EXPECT_TRUE(caught);
}

}  // namespace

// Installed-product queries and the installer library loader, against
// products that Wine's Windows Installer really installs.
#include "install/installer_queries.h"

#include <windows.h>

#include <msi.h>
#include <msiquery.h>

#include <gtest/gtest.h>

#include "install/msi_installer.h"
#include "support/errors.h"
#include "tests/harness/host_path.h"
#include "tests/packages/test_packages.h"

namespace {

using namespace kx_test_packages;

// Packages sit in a host folder, which is converted to a Windows path for the installer.
std::wstring PackagePath(const wchar_t* file)
{
    return HostPathToWindows(KX_TEST_PACKAGES_DIR) + L"\\" + file;
}

// Installs packages for one test and removes them again.
class InstalledProducts : public testing::Test {
protected:
    // Turns off installer UI so the installs in each test run unattended.
    void SetUp() override { MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr); }
    void TearDown() override
    {
        // Every product installed during the test is removed again; a failed removal is reported
        // with its code.
        for (const wchar_t* code : m_installed)
            EXPECT_EQ(MsiConfigureProductExW(code, INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT, L""), 0u) << code;
        // Resets the global so later tests start with no installed product.
        g_strInstalledProductCode.clear();
    }
    void InstallPackage(const wchar_t* file, const wchar_t* productCode)
    {
        // ASSERT returns from this function on failure, so only products that really installed are
        // recorded and later removed.
        ASSERT_EQ(MsiInstallProductW(PackagePath(file).c_str(), L"ALLUSERS=2"), 0u) << file;
        m_installed.push_back(productCode);
    }
    std::vector<const wchar_t*> m_installed;
};

TEST_F(InstalledProducts, ProductInfoOfAnyLength)
{
    // Names of 255 and 300 characters sit on either side of the 256-character first buffer: 255
    // plus the terminator fits in one call, while 300 needs the retry.
    InstallPackage(kName255File, kName255ProductCode);
    InstallPackage(kName300File, kName300ProductCode);

    const struct {
        const wchar_t* code;
        const wchar_t* name;
    } cases[] = {{kName255ProductCode, kName255ProductName}, {kName300ProductCode, kName300ProductName}};
    for (const auto& c : cases) {
        std::wstring name = L"untouched";
        EXPECT_EQ(GetProductInfo(CUniqueID(c.code), L"ProductName", name), 0u);
        EXPECT_EQ(name, c.name);
    }
    // Confirms the fixtures really have those lengths.
    EXPECT_EQ(std::wstring(kName255ProductName).size(), 255u);
    EXPECT_EQ(std::wstring(kName300ProductName).size(), 300u);
    // The queries leave no installer handle open.
    EXPECT_EQ(MsiCloseAllHandles(), 0u);
}

TEST_F(InstalledProducts, InstalledVersionFollowsTheProductCode)
{
    InstallPackage(kKx3399File, kKx3399ProductCode);

    g_strInstalledProductCode = kKx3399ProductCode;
    EXPECT_EQ(GetInstalledVersion().ToString(), kKx3399Version);
    // Codes read leniently, braces or not, any case.
    g_strInstalledProductCode = std::wstring(kKx3399ProductCode).substr(1, 36);
    EXPECT_EQ(GetInstalledVersion().ToString(), kKx3399Version);

    // None of these codes names an installed product, so each version stays zero.
    for (const wchar_t* code : {L"", L"not a code", L"{00000000-0000-0000-0000-000000000000}", kKx5001ProductCode}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(code)));
        g_strInstalledProductCode = code;
        EXPECT_TRUE(GetInstalledVersion().IsZero());
    }
    std::wstring value = L"untouched";
    // The raw query hands back the installer's result instead of hiding it.
    EXPECT_EQ(GetProductInfo(CUniqueID(kKx5001ProductCode), L"VersionString", value),
              static_cast<uint32_t>(ERROR_UNKNOWN_PRODUCT));
    EXPECT_EQ(MsiCloseAllHandles(), 0u);
}

TEST(MsiInstaller, EntryPointsNeedTheLibrary)
{
    MsiInstaller installer;
    try {
        // Before Load the module handle is null, so the lookup throws instead of returning null.
        installer.GetEntryPoint(L"MsiInstallProduct", true);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& error) {
        EXPECT_EQ(error.code, 2);
        EXPECT_EQ(error.text, L"Cannot locate MSI library");
    }
    // The wrappers go through the same lookup, so they throw too.
    EXPECT_THROW(installer.InstallProduct(L"x.msi", L""), Exception);

    ASSERT_TRUE(installer.Load());
    HMODULE msi = installer.module.handle;
    // Wide lookups append the "W" suffix; MsiSetInternalUI is looked up by its plain name.
    EXPECT_EQ(installer.GetEntryPoint(L"MsiInstallProduct", true), GetProcAddress(msi, "MsiInstallProductW"));
    EXPECT_EQ(installer.GetEntryPoint(L"MsiSetInternalUI", false), GetProcAddress(msi, "MsiSetInternalUI"));
    // Once the library is loaded, a missing export gives null rather than an exception.
    EXPECT_EQ(installer.GetEntryPoint(L"MsiNoSuchCall", true), nullptr);
    // The library is the system folder's.
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(msi, path, MAX_PATH);
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    EXPECT_EQ(CharLowerW(path), std::wstring(CharLowerW(system)) + L"\\msi.dll");
}

TEST(MsiInstaller, UnknownProductAndBadPackageGiveTheirResults)
{
    MsiInstaller installer;
    ASSERT_TRUE(installer.Load());
    // Level 2 is the silent interface, so no dialog appears.
    installer.SetInternalUI(2);
    // Removing a product that is not installed gives ERROR_UNKNOWN_PRODUCT through the wrapper.
    EXPECT_EQ(installer.ConfigureProductEx(kKx3399ProductCode, 0, 2, L"REBOOT=R"),
              static_cast<uint32_t>(ERROR_UNKNOWN_PRODUCT));
    // A file that is not a package gives a non-zero installer result rather than a throw.
    EXPECT_NE(installer.InstallProduct(PackagePath(kNotAPackageFile), L"ALLUSERS=2"), 0u);
    EXPECT_EQ(MsiCloseAllHandles(), 0u);
}

TEST(WinModule, FailedLoadReleasesNothing)
{
    {
        MsiInstaller installer;
        // A failed Load leaves the handle null, so the destructor has nothing to free.
        EXPECT_FALSE(installer.module.Load(L"C:\\no\\such\\library.dll"));
        EXPECT_EQ(installer.module.handle, nullptr);
    }
    try {
        // The constructor form reports the same failure by throwing a CFileException pointer,
        // which the catcher deletes.
        CWinModule module(L"C:\\no\\such\\library.dll");
        ADD_FAILURE() << "no exception";
    } catch (CFileException* error) {
        EXPECT_EQ(error->m_cause, CFileException::fileNotFound);
        EXPECT_EQ(error->m_strFileName, L"C:\\no\\such\\library.dll");
        EXPECT_NE(error->m_lOsError, 0);
        error->Delete();
    }
}

}  // namespace

// The install tests' fixtures under Wine's Windows Installer: the packages of
// test_packages.h install per-machine, own the shared component, report their
// versions and names, and kx-props.msi records the properties it was given;
// kx_test_program.exe exits as its file name says and records its command
// line. Every test uninstalls what it installed.
#include <windows.h>
#include <msi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/harness/host_path.h"
#include "framework/unique_handle.h"
#include "tests/packages/test_packages.h"
#include "tests/programs/recorded_arguments.h"

namespace {

using namespace kx_test_packages;

// Joins the packages directory, converted by HostPathToWindows, and the file name with a
// backslash.
std::wstring PackagePath(const wchar_t* file)
{
    return HostPathToWindows(KX_TEST_PACKAGES_DIR) + L"\\" + file;
}

// Asks twice. The first call has no buffer and reports the length in characters without the
// terminator. The buffer gets one more character, and length is raised to match so the second call
// has room for the terminator. After that call, length holds the characters copied, so resize
// drops the terminator. For a 300-character name: 300, then a buffer of 301, then resize to 300.
// Any failure gives "<error>", which no expected value equals.
std::wstring ProductInfo(const wchar_t* productCode, const wchar_t* property)
{
    DWORD length = 0;
    if (MsiGetProductInfoW(productCode, property, nullptr, &length) != ERROR_SUCCESS) return L"<error>";
    std::wstring value(length + 1, L'\0');
    ++length;
    if (MsiGetProductInfoW(productCode, property, value.data(), &length) != ERROR_SUCCESS) return L"<error>";
    value.resize(length);
    return value;
}

std::wstring ComponentOwner()
{
    // 39 characters: a braced GUID of 38 characters plus the terminator.
    wchar_t productCode[39] = {};
    // Empty when no product owns the component or the call fails.
    return MsiGetProductCodeW(kComponentCode, productCode) == ERROR_SUCCESS ? productCode : L"";
}

std::wstring RecordedProperty(const wchar_t* name)
{
    // The size is in bytes, 1024 for 512 characters. RRF_RT_REG_SZ accepts only string values.
    wchar_t value[512] = {};
    DWORD size = sizeof value;
    const LONG rc = RegGetValueW(HKEY_LOCAL_MACHINE, kPropsRegistryKey, name, RRF_RT_REG_SZ, nullptr, value, &size);
    // "<missing>" tells an absent value apart from the empty string the props package records for
    // a property that is not set.
    return rc == ERROR_SUCCESS ? value : L"<missing>";
}

// Installs go through Install so TearDown can remove them. The installer UI is off for every test
// so nothing waits for a user.
class PackagesTest : public testing::Test {
protected:
    void SetUp() override { MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr); }
    void TearDown() override
    {
        // gtest runs TearDown even after a failed ASSERT, so products installed before the failure
        // are still removed.
        for (const wchar_t* productCode : installed_) {
            EXPECT_EQ(MsiConfigureProductExW(productCode, INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT, L""),
                      static_cast<UINT>(ERROR_SUCCESS))
                << productCode;
        }
    }
    UINT Install(const wchar_t* file, const wchar_t* productCode, const wchar_t* commandLine)
    {
        const UINT rc = MsiInstallProductW(PackagePath(file).c_str(), commandLine);
        // Only successful installs are recorded, so TearDown never removes a product that is not
        // there.
        if (rc == ERROR_SUCCESS) installed_.push_back(productCode);
        return rc;
    }
    std::vector<const wchar_t*> installed_;
};

struct Versioned {
    const wchar_t* file;
    const wchar_t* productCode;
    const wchar_t* version;
};
const Versioned kVersioned[] = {
    {kKx3399File, kKx3399ProductCode, kKx3399Version},
    {kKx3400File, kKx3400ProductCode, kKx3400Version},
    {kKx5001File, kKx5001ProductCode, kKx5001Version},
};

TEST_F(PackagesTest, EachVersionInstallsOwnsTheComponentAndUninstalls)
{
    // These installs bypass Install and each product is removed within the loop. Each version is
    // installed alone, so it must be the component's only owner.
    for (const Versioned& p : kVersioned) {
        SCOPED_TRACE(p.file);
        ASSERT_EQ(MsiInstallProductW(PackagePath(p.file).c_str(), L"ALLUSERS=2"), static_cast<UINT>(ERROR_SUCCESS));
        EXPECT_EQ(ComponentOwner(), p.productCode);
        EXPECT_EQ(ProductInfo(p.productCode, L"VersionString"), p.version);
        EXPECT_EQ(ProductInfo(p.productCode, L"InstalledProductName"), L"Kestrilon");
        EXPECT_EQ(MsiConfigureProductExW(p.productCode, INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT, L""),
                  static_cast<UINT>(ERROR_SUCCESS));
        // With nothing else installed, removal leaves the component ownerless.
        EXPECT_EQ(ComponentOwner(), L"");
    }
}

TEST_F(PackagesTest, NewerVersionInstallsBesideTheOlderOne)
{
    ASSERT_EQ(Install(kKx3400File, kKx3400ProductCode, L"ALLUSERS=2"), static_cast<UINT>(ERROR_SUCCESS));
    ASSERT_EQ(Install(kKx5001File, kKx5001ProductCode, L"ALLUSERS=2"), static_cast<UINT>(ERROR_SUCCESS));
    EXPECT_EQ(MsiQueryProductStateW(kKx3400ProductCode), INSTALLSTATE_DEFAULT);
    EXPECT_EQ(MsiQueryProductStateW(kKx5001ProductCode), INSTALLSTATE_DEFAULT);
    std::vector<std::wstring> clients;
    wchar_t productCode[39];
    // Stops at the first index that does not succeed, the end of the list.
    for (DWORD i = 0; MsiEnumClientsW(kComponentCode, i, productCode) == ERROR_SUCCESS; ++i)
        clients.push_back(productCode);
    // Sorted so the result does not depend on enumeration order. The expected codes are already in
    // order, since "{3" sorts before "{A".
    std::sort(clients.begin(), clients.end());
    EXPECT_EQ(clients, (std::vector<std::wstring>{kKx3400ProductCode, kKx5001ProductCode}));
}

TEST_F(PackagesTest, PropsPackageRecordsTheGivenProperties)
{
    // The quotes keep "two words" as one value for C.
    ASSERT_EQ(Install(kPropsFile, kPropsProductCode, L"ALLUSERS=2 KXEDITION=PRO A=1 B=2 C=\"two words\""),
              static_cast<UINT>(ERROR_SUCCESS));
    EXPECT_EQ(RecordedProperty(L"KXEDITION"), L"PRO");
    EXPECT_EQ(RecordedProperty(L"A"), L"1");
    EXPECT_EQ(RecordedProperty(L"B"), L"2");
    EXPECT_EQ(RecordedProperty(L"C"), L"two words");
    // TT is not given, so the package records an empty string, not a missing value.
    EXPECT_EQ(RecordedProperty(L"TT"), L"");
}

// Wine's installer neither restarts nor reports a restart for REBOOT=Force.
TEST_F(PackagesTest, RebootForceInstallsAndReturnsSuccessUnderWine)
{
    ASSERT_EQ(Install(kPropsFile, kPropsProductCode, L"ALLUSERS=2 REBOOT=Force"), static_cast<UINT>(ERROR_SUCCESS));
    EXPECT_EQ(RecordedProperty(L"REBOOT"), L"Force");
}

TEST_F(PackagesTest, LongProductNameComesBackWhole)
{
    ASSERT_EQ(Install(kName300File, kName300ProductCode, L"ALLUSERS=2"), static_cast<UINT>(ERROR_SUCCESS));
    // 256 characters cannot hold the 300-character name.
    wchar_t small[256];
    DWORD length = 256;
    EXPECT_EQ(MsiGetProductInfoW(kName300ProductCode, L"InstalledProductName", small, &length),
              static_cast<UINT>(ERROR_MORE_DATA));
    // On ERROR_MORE_DATA the length reports the characters needed, without the terminator.
    EXPECT_EQ(length, 300u);
    EXPECT_EQ(ProductInfo(kName300ProductCode, L"InstalledProductName"), kName300ProductName);
}

TEST_F(PackagesTest, PackageWithoutVersionHasAnEmptyVersionString)
{
    ASSERT_EQ(Install(kNoVersionFile, kNoVersionProductCode, L"ALLUSERS=2"), static_cast<UINT>(ERROR_SUCCESS));
    // A missing ProductVersion row yields an empty string, not a failed query ("<error>").
    EXPECT_EQ(ProductInfo(kNoVersionProductCode, L"VersionString"), L"");
}

TEST_F(PackagesTest, TextFileIsNotInstalled)
{
    // Any failure code passes; only success is wrong.
    EXPECT_NE(MsiInstallProductW(PackagePath(kNotAPackageFile).c_str(), L"ALLUSERS=2"),
              static_cast<UINT>(ERROR_SUCCESS));
}

// A copy of kx_test_program.exe named NAME in the scratch folder, started
// with ARGUMENTS; returns its process handle.
class TestProgram {
public:
    // args_ is the file the program records its command line in.
    TestProgram(const std::wstring& name, const std::wstring& arguments)
        : path_(HostPathToWindows(KX_TEST_SCRATCH) + L"\\" + name), args_(path_ + L".args")
    {
        CreateDirectoryW(HostPathToWindows(KX_TEST_SCRATCH).c_str(), nullptr);
        // Removes a record left by an earlier run so RecordedArgs cannot read a stale one.
        DeleteFileW(args_.c_str());
        // FALSE overwrites an existing copy.
        ok_ = CopyFileW(HostPathToWindows(KX_TEST_PROGRAM).c_str(), path_.c_str(), FALSE);
        std::wstring line = L"\"" + path_ + L"\" " + arguments;
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION started = {};
        // CreateProcessW needs a writable command line, hence line.data(). The && skips starting
        // when the copy failed, leaving ok_ false.
        ok_ = ok_ && CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &started);
        // started stays zeroed when no process was created, so process_ then holds null.
        process_.Reset(started.hProcess);
        UniqueKernelHandle thread(started.hThread);
    }
    ~TestProgram()
    {
        if (ok_) {
            // Ends a program still running with code 1 and waits, so its file is free to delete.
            // For a program that already exited, the wait returns at once.
            TerminateProcess(process_.Get(), 1);
            WaitForSingleObject(process_.Get(), INFINITE);
        }
        DeleteFileW(args_.c_str());
        DeleteFileW(path_.c_str());
    }
    bool started() const { return ok_; }
    HANDLE process() const { return process_.Get(); }
    std::wstring path() const { return path_; }
    // The command line the program recorded, once it has (or "<none>").
    std::wstring RecordedArgs() const { return RecordedArguments(path_).value_or(L"<none>"); }

private:
    std::wstring path_, args_;
    UniqueKernelHandle process_;
    bool ok_ = false;
};

DWORD ExitCodeOf(const TestProgram& program)
{
    // Waits up to 60000 ms. On a timeout the expectation fails and the code read below is
    // STILL_ACTIVE.
    EXPECT_EQ(WaitForSingleObject(program.process(), 60000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(program.process(), &code);
    return code;
}

TEST(TestProgramTest, ExitsWithTheNumberInItsNameAndRecordsItsCommandLine)
{
    const struct {
        const wchar_t* name;
        DWORD code;
    } cases[] = {{L"boot-exit1602.exe", 1602}, {L"exit3010.exe", 3010}, {L"exit0.exe", 0}, {L"plain.exe", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestProgram program(c.name, L"/S /v\"/qn KXEDITION=PRO\"");
        ASSERT_TRUE(program.started());
        EXPECT_EQ(ExitCodeOf(program), c.code);
        // The record is the whole command line, the quoted path included, and the inner quotes
        // must survive.
        EXPECT_EQ(program.RecordedArgs(), L"\"" + program.path() + L"\" /S /v\"/qn KXEDITION=PRO\"");
    }
}

TEST(TestProgramTest, WaitCopyRecordsItsCommandLineAndKeepsRunning)
{
    TestProgram program(L"uninstall-wait.exe", L"/x");
    ASSERT_TRUE(program.started());
    EXPECT_EQ(program.RecordedArgs(), L"\"" + program.path() + L"\" /x");
    DWORD code = 0;
    GetExitCodeProcess(program.process(), &code);
    // STILL_ACTIVE shows the program is still running. The destructor then terminates it.
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
}

}  // namespace

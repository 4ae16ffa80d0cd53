// The install step end to end: the setup executable in local mode hands real
// packages to Wine's Windows Installer, removes an old version, runs a
// bootstrap, starts a program package, and reports what it could not do.
// The machine checks and the library search are observed from outside too.
#include <windows.h>

#include <msi.h>

#include <gtest/gtest.h>

#include <tlhelp32.h>

#include <thread>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "download/progress_text.h"
#include "framework/unique_handle.h"
#include "tests/e2e/setup_run.h"
#include "tests/harness/host_path.h"
#include "tests/packages/test_packages.h"
#include "tests/programs/recorded_arguments.h"
#include "tests/test_text.h"

namespace {

using namespace kx_test_packages;

const wchar_t* const kAllProductCodes[] = {kKx3399ProductCode, kKx3400ProductCode, kKx5001ProductCode,
                                           kPropsProductCode,  kNoVersionProductCode, kName255ProductCode,
                                           kName300ProductCode, kKx3399FailProductCode, kKx3399CancelProductCode};

std::wstring PackagePath(const wchar_t* file)
{
    return HostPathToWindows(KX_TEST_PACKAGES_DIR) + L"\\" + file;
}

// The installed version of a product, or nothing when it is not installed.
std::optional<std::wstring> InstalledVersion(const wchar_t* productCode)
{
    wchar_t value[64] = {};
    DWORD length = ARRAYSIZE(value);
    if (MsiGetProductInfoW(productCode, L"VersionString", value, &length) != ERROR_SUCCESS) return std::nullopt;
    return std::wstring(value, length);
}

std::optional<std::wstring> RecordedProperty(const wchar_t* name)
{
    wchar_t value[512] = {};
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kPropsRegistryKey, name, RRF_RT_REG_SZ, nullptr, value, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(value);
}

std::optional<DWORD> LastUpdateValue()
{
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\VARN\\Kestrilon\\AutoUpdate", L"last", RRF_RT_REG_DWORD, nullptr,
                     &value, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

// The line after the first line equal to text ("Installing: " is followed
// by the package name in a write of its own).
std::optional<std::wstring> LineAfter(const DebuggeeResult& result, const std::wstring& text)
{
    const ptrdiff_t at = FindLine(result.debugLines, text);
    if (at < 0 || static_cast<size_t>(at) + 1 >= result.debugLines.size()) return std::nullopt;
    return result.debugLines[static_cast<size_t>(at) + 1];
}

// Ends every process of that file name; true when there was one to end.
bool TerminateProgramsNamed(const wchar_t* fileName)
{
    const UniqueKernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    bool found = false;
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more; more = Process32NextW(snapshot.Get(), &entry)) {
        if (lstrcmpiW(entry.szExeFile, fileName) != 0) continue;
        const UniqueKernelHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID));
        if (process && TerminateProcess(process.Get(), 1)) {
            WaitForSingleObject(process.Get(), 10000);
            found = true;
        }
    }
    return found;
}

// Each test starts and ends with no product installed; packages and test
// programs are copied beside the executable under test.
class InstallRunTest : public SetupRunTest {
protected:
    void SetUp() override
    {
        SetupRunTest::SetUp();
        MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
        RemoveAllProducts();
    }
    void TearDown() override
    {
        RemoveAllProducts();
        SetupRunTest::TearDown();
    }
    static void RemoveAllProducts()
    {
        for (const wchar_t* code : kAllProductCodes) {
            // Forced: the removal of some test packages fails or is cancelled unless told not to.
            const UINT result = MsiConfigureProductExW(code, INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT, kForcedRemoval);
            EXPECT_TRUE(result == ERROR_SUCCESS || result == ERROR_UNKNOWN_PRODUCT) << result;
        }
    }
    static void Preinstall(const wchar_t* file)
    {
        ASSERT_EQ(MsiInstallProductW(PackagePath(file).c_str(), L"ALLUSERS=2"), 0u) << file;
    }
    void PlacePackage(const wchar_t* file, const wchar_t* as = nullptr)
    {
        ASSERT_TRUE(CopyFileW(PackagePath(file).c_str(), (m_folder + (as ? as : file)).c_str(), FALSE));
    }
    // A copy of the test program beside the setup; its name picks its exit code.
    std::wstring PlaceProgram(const std::wstring& name)
    {
        const std::wstring path = m_folder + name;
        EXPECT_TRUE(CopyFileW(HostPathToWindows(KX_TEST_PROGRAM).c_str(), path.c_str(), FALSE));
        return path;
    }
};

TEST_F(InstallRunTest, CleanMachineGetsThePackage)
{
    PlacePackage(kKx5001File);
    const DebuggeeResult result = Run(ESetupBuild::NoArgs, L"install=local product_install=kx-5.0.0.1.msi ui=silent");

    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_TRUE(result.boxes.empty());
    EXPECT_EQ(InstalledVersion(kKx5001ProductCode), kKx5001Version);
    ASSERT_FALSE(result.debugLines.empty());
    EXPECT_EQ(result.debugLines[0], L"");  // no installed product found at start-up
    const ptrdiff_t bootstrap = FindLine(result.debugLines, L"msi_install =");
    ASSERT_GE(bootstrap, 0);
    ASSERT_LT(static_cast<size_t>(bootstrap) + 2, result.debugLines.size());
    EXPECT_EQ(result.debugLines[static_cast<size_t>(bootstrap) + 1], L"");  // Wine's installer needs no bootstrap
    EXPECT_EQ(LineAfter(result, L"Installing: "), L"kx-5.0.0.1.msi");
    EXPECT_EQ(CountLines(result.debugLines, L"msi.InstallProduct returned Error code 0"), 1u);
    EXPECT_FALSE(LastUpdateValue().has_value());
}

struct UpgradeCase {
    const wchar_t* installed;
    const wchar_t* installedCode;
    const wchar_t* arguments;
    bool removed;
};

std::ostream& operator<<(std::ostream& out, const UpgradeCase& c)
{
    return out << std::string(c.installed, c.installed + wcslen(c.installed)) << " "
               << std::string(c.arguments, c.arguments + wcslen(c.arguments));
}

class Upgrade : public InstallRunTest, public testing::WithParamInterface<UpgradeCase> {};

TEST_P(Upgrade, RemovesOnlyVersionsBelow340)
{
    const UpgradeCase& c = GetParam();
    Preinstall(c.installed);
    PlacePackage(kKx5001File);

    const DebuggeeResult result =
        Run(ESetupBuild::NoArgs, std::wstring(L"install=local product_install=kx-5.0.0.1.msi ui=silent ") + c.arguments);

    EXPECT_EQ(result.exitCode, 0u);
    ASSERT_FALSE(result.debugLines.empty());
    EXPECT_EQ(result.debugLines[0], c.installedCode);  // the product owning the component
    EXPECT_EQ(InstalledVersion(c.installedCode).has_value(), !c.removed);
    EXPECT_EQ(InstalledVersion(kKx5001ProductCode), kKx5001Version);
    EXPECT_EQ(LastUpdateValue(), c.removed ? std::optional<DWORD>(0) : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Versions, Upgrade,
                         testing::Values(UpgradeCase{kKx3399File, kKx3399ProductCode, L"", true},
                                         UpgradeCase{kKx3400File, kKx3400ProductCode, L"", false},
                                         UpgradeCase{kKx3399File, kKx3399ProductCode, L"uninstall=NO", false},
                                         UpgradeCase{kKx3399File, kKx3399ProductCode, L"uninstall=yes", true}));

TEST_F(InstallRunTest, PropertyTextReachesThePackage)
{
    PlacePackage(kPropsFile);
    const DebuggeeResult result = Run(
        ESetupBuild::NoArgs, L"install=local product_install=kx-props.msi ui=silent edition=PRO cmd_line=\"A=1 B=2\"");

    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_EQ(RecordedProperty(L"KXEDITION"), L"PRO");
    EXPECT_EQ(RecordedProperty(L"A"), L"1");
    EXPECT_EQ(RecordedProperty(L"B"), L"2");
    EXPECT_EQ(RecordedProperty(L"CORPFLAGS"), L"");
    EXPECT_EQ(RecordedProperty(L"REBOOT"), L"");
}

TEST_F(InstallRunTest, CorporateFlagsAndQuotedCommandLineReachThePackage)
{
    PlacePackage(kPropsFile);
    const DebuggeeResult result =
        Run(ESetupBuild::NoArgs,
            L"install=local product_install=kx-props.msi ui=silent corpflags=7 cmd_line='\"\"TT=41 C=\"x y\" A=1\"\"'");

    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_EQ(RecordedProperty(L"KXEDITION"), L"");
    EXPECT_EQ(RecordedProperty(L"CORPFLAGS"), L"7");
    EXPECT_EQ(RecordedProperty(L"TT"), L"41");
    EXPECT_EQ(RecordedProperty(L"C"), L"x y");
    EXPECT_EQ(RecordedProperty(L"A"), L"1");
}

TEST_F(InstallRunTest, BootstrapCancelInstallsNothing)
{
    PlacePackage(kKx5001File);
    const std::wstring bootstrap = PlaceProgram(L"boot-exit1602.exe");
    const DebuggeeResult result = Run(
        ESetupBuild::NoArgs, L"install=local product_install=kx-5.0.0.1.msi msi_install=boot-exit1602.exe ui=full");

    EXPECT_EQ(result.exitCode, 1602u);
    EXPECT_TRUE(result.boxes.empty());  // the user's own cancel needs no message
    EXPECT_FALSE(InstalledVersion(kKx5001ProductCode).has_value());
    const std::optional<std::wstring> arguments = RecordedArguments(bootstrap);
    ASSERT_TRUE(arguments.has_value());
    EXPECT_NE(arguments->find(L" /c:\"msiinst /delayreboot\""), std::wstring::npos);
    EXPECT_EQ(FindLine(result.debugLines, L"Installing: "), -1);
}

TEST_F(InstallRunTest, BootstrapRestartForcesTheRebootProperty)
{
    PlacePackage(kPropsFile);
    PlaceProgram(L"boot-exit3010.exe");
    const DebuggeeResult result =
        Run(ESetupBuild::NoArgs, L"install=local product_install=kx-props.msi msi_install=boot-exit3010.exe ui=silent");

    EXPECT_EQ(RecordedProperty(L"REBOOT"), L"Force");
    EXPECT_EQ(InstalledVersion(kPropsProductCode), kPropsVersion);
    // Wine's Windows Installer answers 0 for REBOOT=Force; the restart the
    // bootstrap asked for is still pending.
    EXPECT_EQ(CountLines(result.debugLines, L"msi.InstallProduct returned Error code 0"), 1u);
    EXPECT_EQ(result.exitCode, 3010u);
}

TEST_F(InstallRunTest, BootstrapThatEndsNormallyLetsTheInstallGoOn)
{
    PlacePackage(kPropsFile);
    PlaceProgram(L"boot-exit0.exe");
    const DebuggeeResult result =
        Run(ESetupBuild::NoArgs, L"install=local product_install=kx-props.msi msi_install=boot-exit0.exe ui=silent");

    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_EQ(RecordedProperty(L"REBOOT"), L"");
    EXPECT_EQ(InstalledVersion(kPropsProductCode), kPropsVersion);
}

TEST_F(InstallRunTest, ProgramPackageIsStartedAndNotWaitedFor)
{
    const std::wstring program = PlaceProgram(L"setup-wait.exe");
    const DebuggeeResult result = Run(ESetupBuild::NoArgs, L"install=local product_install=setup-wait.exe ui=full");

    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_TRUE(result.boxes.empty());
    EXPECT_EQ(LineAfter(result, L"Installing: "), L"setup-wait.exe");
    EXPECT_EQ(FindLine(result.debugLines, L"msi.InstallProduct returned Error code ", true), -1);
    // The setup ended while the program still runs: it recorded its start.
    EXPECT_TRUE(RecordedArguments(program).has_value());
    EXPECT_TRUE(TerminateProgramsNamed(L"setup-wait.exe"));
}

// The exit status comes from what the steps did, on every path that
// succeeds, and never from the "restart" parameter, which anyone can set.
TEST_F(InstallRunTest, ExitStatusFollowsWhatTheStepsDid)
{
    const struct {
        const wchar_t* arguments;
        DWORD status;
    } cases[] = {
        // A program package after a bootstrap that asked for a restart.
        {L"product_install=setup-exit0.exe msi_install=boot-exit3010.exe", 3010},
        {L"product_install=setup-exit0.exe msi_install=boot-exit1641.exe", 3010},
        {L"product_install=setup-exit0.exe msi_install=boot-exit0.exe", 0},
        // A forged restart on a clean install restarts nothing.
        {L"product_install=kx-5.0.0.1.msi restart=1", 0},
        {L"product_install=setup-exit0.exe restart=1", 0},
    };
    PlacePackage(kKx5001File);
    PlaceProgram(L"setup-exit0.exe");
    for (const wchar_t* boot : {L"boot-exit3010.exe", L"boot-exit1641.exe", L"boot-exit0.exe"}) PlaceProgram(boot);
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8(c.arguments));
        const DebuggeeResult result =
            Run(ESetupBuild::NoArgs, std::wstring(L"install=local ui=silent ") + c.arguments);
        EXPECT_EQ(result.exitCode, c.status);
        EXPECT_TRUE(result.boxes.empty());
        RemoveAllProducts();
    }
}

// A package that Windows Installer refuses, in an interactive mode: the
// failure is shown with its reason, never as "already installed".
TEST_F(InstallRunTest, InteractiveInstallerFailureShowsTheFailure)
{
    PlacePackage(kNotAPackageFile);
    const DebuggeeResult result =
        Run(ESetupBuild::NoArgs, L"install=local product_install=not-a-package.msi no_change=0 ui=full");

    EXPECT_NE(result.exitCode, 0u);
    EXPECT_NE(result.exitCode, 1603u);
    EXPECT_EQ(CountLines(result.debugLines,
                         L"msi.InstallProduct returned Error code " + std::to_wstring(result.exitCode)),
              1u);
    ASSERT_EQ(result.boxes.size(), 1u);
    EXPECT_EQ(result.boxes[0].caption, L"Setup Kestrilon!");
    EXPECT_EQ(result.boxes[0].icon, EBoxIcon::Error);
    const std::wstring reason = L"(" + std::to_wstring(result.exitCode) + L") ";
    const std::wstring& text = result.boxes[0].text;
    EXPECT_EQ(text.rfind(reason, 0), 0u) << Utf8(text);
    const std::wstring failure = text.substr(0, text.find(L"\nDetails are in "));
    EXPECT_EQ(text, WithLogLine(failure));
    EXPECT_EQ(CountLines(result.debugLines, L"Setup failed: " + failure), 1u);
}

TEST_F(InstallRunTest, AlreadyInstalledMessage)
{
    const struct {
        const wchar_t* arguments;
        bool installs;
    } cases[] = {
        {L"kx_install=1 no_change=1", false},  // nothing to install: only the message
        {L"no_change=0", true},                // installed, and the message after it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.arguments)));
        PlacePackage(kKx5001File);
        const DebuggeeResult result = Run(
            ESetupBuild::NoArgs, std::wstring(L"install=local product_install=kx-5.0.0.1.msi ui=silent ") + c.arguments);

        EXPECT_EQ(result.exitCode, 0u);
        ASSERT_EQ(result.boxes.size(), 1u);
        EXPECT_EQ(result.boxes[0].caption, L"Setup Kestrilon!");
        EXPECT_EQ(result.boxes[0].text, L"The latest version of Kestrilon is already installed on this computer.");
        EXPECT_EQ(result.boxes[0].icon, EBoxIcon::Information);
        EXPECT_EQ(InstalledVersion(kKx5001ProductCode).has_value(), c.installs);
        EXPECT_EQ(FindLine(result.debugLines, L"msi_install =") >= 0, c.installs);
        RemoveAllProducts();
    }
}

// What cannot be installed ends with a clear reason and a failure status,
// never as installed.
struct FailureCase {
    const wchar_t* arguments;
    const wchar_t* box;  // the failure text shown; null: no box (silent)
    bool installerResult;  // the status is Windows Installer's own failure
};

std::ostream& operator<<(std::ostream& out, const FailureCase& c)
{
    return out << std::string(c.arguments, c.arguments + wcslen(c.arguments));
}

class InstallFailure : public InstallRunTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(InstallFailure, IsReportedWithItsStatus)
{
    const FailureCase& c = GetParam();
    PlacePackage(kNotAPackageFile);
    const DebuggeeResult result = Run(ESetupBuild::NoArgs, std::wstring(L"install=local ") + c.arguments);

    if (c.installerResult) {
        EXPECT_NE(result.exitCode, 0u);
        EXPECT_NE(result.exitCode, 1603u);
        const std::wstring line = L"msi.InstallProduct returned Error code " + std::to_wstring(result.exitCode);
        EXPECT_EQ(CountLines(result.debugLines, line), 1u);
        // The system's description of the code follows.
        EXPECT_EQ(CountLines(result.debugLines, L"(" + std::to_wstring(result.exitCode) + L") ", true), 1u);
    } else {
        EXPECT_EQ(result.exitCode, 1603u);
    }
    if (c.box) {
        ASSERT_EQ(result.boxes.size(), 1u);
        EXPECT_EQ(result.boxes[0].caption, L"Setup Kestrilon!");
        EXPECT_EQ(result.boxes[0].icon, EBoxIcon::Error);
        EXPECT_EQ(result.boxes[0].text, WithLogLine(c.box));
        EXPECT_EQ(CountLines(result.debugLines, std::wstring(L"Setup failed: ") + c.box), 1u);
    } else {
        EXPECT_TRUE(result.boxes.empty());
    }
    for (const wchar_t* code : kAllProductCodes) EXPECT_FALSE(InstalledVersion(code).has_value()) << code;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, InstallFailure,
    testing::Values(
        FailureCase{L"product_install=not-a-package.msi ui=silent", nullptr, true},
        FailureCase{L"product_install=missing.msi ui=silent", nullptr, true},
        FailureCase{L"ui=full", L"Installation package was not found.", false},
        FailureCase{L"product_install= ui=silent", nullptr, false},
        FailureCase{L"product_install=kx.msi msi_install=nothere.exe", L"Cannot find nothere.exe", false}));

// "(code) " and the system's text for code, as setup describes a failure.
std::wstring Described(DWORD code)
{
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text(buffer ? buffer : L"", buffer ? length : 0);
    if (buffer) LocalFree(buffer);
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, L"\r\n") == 0) text.resize(text.size() - 2);
    return L"(" + std::to_wstring(code) + L") " + text;
}

// The old version's removal fails (a custom action of the old package fails
// it): the removal's reason and the install step's own text are reported
// together, with 1603, shown in a box in the interactive modes. Nothing new
// is installed and the old version stays.
TEST_F(InstallRunTest, FailedRemovalOfTheOldVersionIsReported)
{
    const struct {
        const wchar_t* ui;
        bool box;
    } cases[] = {{L"full", true}, {L"silent", false}};
    const std::wstring error = Described(ERROR_INSTALL_FAILURE) + L"Failed to uninstall previous version.";
    ASSERT_NE(error.rfind(L"(1603) ", 0), std::wstring::npos);
    PlacePackage(kKx5001File);
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8(c.ui));
        Preinstall(kKx3399FailFile);
        const DebuggeeResult result =
            Run(ESetupBuild::NoArgs, std::wstring(L"install=local product_install=kx-5.0.0.1.msi ui=") + c.ui);

        EXPECT_EQ(result.exitCode, 1603u);
        ASSERT_FALSE(result.debugLines.empty());
        EXPECT_EQ(result.debugLines[0], kKx3399FailProductCode);
        EXPECT_EQ(LastUpdateValue(), std::optional<DWORD>(0));  // the removal was tried
        EXPECT_EQ(CountLines(result.debugLines, error), 1u);
        EXPECT_EQ(CountLines(result.debugLines, L"Setup failed: " + error), 1u);
        if (c.box) {
            ASSERT_EQ(result.boxes.size(), 1u);
            EXPECT_EQ(result.boxes[0].caption, L"Setup Kestrilon!");
            EXPECT_EQ(result.boxes[0].icon, EBoxIcon::Error);
            EXPECT_EQ(result.boxes[0].text, WithLogLine(error));
        } else {
            EXPECT_TRUE(result.boxes.empty());
        }
        EXPECT_EQ(FindLine(result.debugLines, L"Installing: "), -1);
        EXPECT_EQ(InstalledVersion(kKx3399FailProductCode), kKx3399FailVersion);
        EXPECT_FALSE(InstalledVersion(kKx5001ProductCode).has_value());
        RemoveAllProducts();
    }
}

// The old version's removal answers that the user cancelled it: 1602, no
// failure box, nothing new installed, the old version stays.
TEST_F(InstallRunTest, CancelledRemovalOfTheOldVersionEndsWith1602)
{
    Preinstall(kKx3399CancelFile);
    PlacePackage(kKx5001File);
    const DebuggeeResult result = Run(ESetupBuild::NoArgs, L"install=local product_install=kx-5.0.0.1.msi ui=full");

    EXPECT_EQ(result.exitCode, 1602u);
    EXPECT_TRUE(result.boxes.empty());
    ASSERT_FALSE(result.debugLines.empty());
    EXPECT_EQ(result.debugLines[0], kKx3399CancelProductCode);
    EXPECT_EQ(LastUpdateValue(), std::optional<DWORD>(0));
    // The removal leaves no reason of its own; the install step's text follows.
    EXPECT_EQ(CountLines(result.debugLines, L"Failed to uninstall previous version."), 1u);
    EXPECT_EQ(FindLine(result.debugLines, L"Setup failed: ", true), -1);
    EXPECT_EQ(FindLine(result.debugLines, L"Installing: "), -1);
    EXPECT_EQ(InstalledVersion(kKx3399CancelProductCode), kKx3399CancelVersion);
    EXPECT_FALSE(InstalledVersion(kKx5001ProductCode).has_value());
}

// A program package that cannot be started: its name and the system's reason
// are reported, with 1603, in a box in the interactive modes.
TEST_F(InstallRunTest, ProgramPackageThatCannotStartIsReported)
{
    // Text under a program's name: the system refuses to start it.
    {
        const UniqueFileHandle file(CreateFileW((m_folder + L"broken.exe").c_str(), GENERIC_WRITE, 0, nullptr,
                                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(file);
        const char text[] = "This is a text file, not a program.\r\n";
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(file.Get(), text, sizeof text - 1, &written, nullptr));
    }
    const struct {
        const wchar_t* program;
        const wchar_t* ui;
        bool box;
    } cases[] = {{L"missing.exe", L"full", true}, {L"broken.exe", L"full", true}, {L"missing.exe", L"silent", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8(std::wstring(c.program) + L" " + c.ui));
        const DebuggeeResult result = Run(
            ESetupBuild::NoArgs, std::wstring(L"install=local product_install=") + c.program + L" ui=" + c.ui);

        EXPECT_EQ(result.exitCode, 1603u);
        EXPECT_EQ(LineAfter(result, L"Installing: "), c.program);
        const ptrdiff_t failed = FindLine(result.debugLines, L"Setup failed: Cannot start ", true);
        ASSERT_GE(failed, 0);
        const std::wstring text = result.debugLines[static_cast<size_t>(failed)].substr(14);
        // "Cannot start NAME: (code) text", the code being the system's reason.
        const std::wstring head = std::wstring(L"Cannot start ") + c.program + L": (";
        ASSERT_EQ(text.rfind(head, 0), 0u) << Utf8(text);
        const DWORD code = wcstoul(text.c_str() + head.size(), nullptr, 10);
        EXPECT_NE(code, 0u);
        EXPECT_EQ(text, std::wstring(L"Cannot start ") + c.program + L": " + Described(code));
        if (c.box) {
            ASSERT_EQ(result.boxes.size(), 1u);
            EXPECT_EQ(result.boxes[0].caption, L"Setup Kestrilon!");
            EXPECT_EQ(result.boxes[0].icon, EBoxIcon::Error);
            EXPECT_EQ(result.boxes[0].text, WithLogLine(text));
        } else {
            EXPECT_TRUE(result.boxes.empty());
        }
        EXPECT_EQ(FindLine(result.debugLines, L"msi.InstallProduct returned Error code ", true), -1);
    }
}

// Windows XP's temporary folder, where a downloaded setup often runs from,
// always has spaces in its path ("C:\Documents and Settings\...\Local
// Settings\Temp"). Each test here runs the setup from such a folder.
class SpacedFolderRunTest : public InstallRunTest {
protected:
    void SetUp() override
    {
        InstallRunTest::SetUp();
        m_base = m_folder;
        m_folder = m_base + L"Local Settings\\";
        ASSERT_TRUE(CreateDirectoryW(m_folder.c_str(), nullptr)) << "error " << GetLastError();
        m_folder += L"Temp Files\\";
        ASSERT_TRUE(CreateDirectoryW(m_folder.c_str(), nullptr)) << "error " << GetLastError();
    }
    void TearDown() override
    {
        m_folder = m_base;  // removed whole, spaced folders with it
        InstallRunTest::TearDown();
    }
    std::wstring m_base;
};

// The bootstrap and the package beside a setup in a folder with spaces are
// started and installed; the bootstrap gets its own path quoted, so it reads
// its arguments as they were given.
TEST_F(SpacedFolderRunTest, BootstrapAndPackageInAFolderWithSpaces)
{
    PlacePackage(kKx5001File);
    const std::wstring bootstrap = PlaceProgram(L"boot-exit0.exe");
    const DebuggeeResult result = Run(
        ESetupBuild::NoArgs, L"install=local product_install=kx-5.0.0.1.msi msi_install=boot-exit0.exe ui=silent");

    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_TRUE(result.boxes.empty());
    EXPECT_EQ(InstalledVersion(kKx5001ProductCode), kKx5001Version);
    EXPECT_EQ(CountLines(result.debugLines, L"msi.InstallProduct returned Error code 0"), 1u);
    const std::optional<std::wstring> arguments = RecordedArguments(bootstrap);
    ASSERT_TRUE(arguments.has_value());
    EXPECT_EQ(*arguments, L"\"" + bootstrap + L"\" /c:\"msiinst /delayreboot\"");
}

// A program package there is started too.
TEST_F(SpacedFolderRunTest, ProgramPackageInAFolderWithSpaces)
{
    const std::wstring program = PlaceProgram(L"setup-exit0.exe");
    const DebuggeeResult result = Run(ESetupBuild::NoArgs, L"install=local product_install=setup-exit0.exe ui=full");

    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_TRUE(result.boxes.empty());
    const std::optional<std::wstring> arguments = RecordedArguments(program);
    ASSERT_TRUE(arguments.has_value());
    EXPECT_EQ(arguments->rfind(L"\"" + program + L"\"", 0), 0u) << Utf8(*arguments);
}

// ---------------------------------------------------------------------------
// Machine checks and the library search.

DWORD MsiServerStartType()
{
    const UniqueServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    const UniqueServiceHandle service(OpenServiceW(manager.Get(), L"MSIServer", SERVICE_QUERY_CONFIG));
    alignas(QUERY_SERVICE_CONFIGW) BYTE buffer[4096];
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer);
    DWORD needed = 0;
    return QueryServiceConfigW(service.Get(), config, sizeof buffer, &needed) ? config->dwStartType : ~0u;
}

// Wine's sc.exe has no "config" command: the start type is set through the
// service manager's own call, as sc would.
bool SetMsiServerStartType(DWORD startType)
{
    const UniqueServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    const UniqueServiceHandle service(OpenServiceW(manager.Get(), L"MSIServer", SERVICE_CHANGE_CONFIG));
    return ChangeServiceConfigW(service.Get(), SERVICE_NO_CHANGE, startType, SERVICE_NO_CHANGE, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr) != FALSE;
}

TEST_F(SetupRunTest, DisabledInstallerServiceIsSwitchedBackToOnDemand)
{
    const DWORD original = MsiServerStartType();
    ASSERT_NE(original, ~0u);
    const struct {
        DWORD before;
        DWORD after;
    } cases[] = {{SERVICE_DISABLED, SERVICE_DEMAND_START},
                 {SERVICE_AUTO_START, SERVICE_AUTO_START},
                 {SERVICE_DEMAND_START, SERVICE_DEMAND_START}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        ASSERT_TRUE(SetMsiServerStartType(c.before));
        const DebuggeeResult result = Run(ESetupBuild::NoArgs, L"/info");
        EXPECT_EQ(result.boxes.size(), 2u);  // the check passed and setup went on
        EXPECT_EQ(MsiServerStartType(), c.after);
    }
    EXPECT_TRUE(SetMsiServerStartType(original));
}

bool LoadedFrom(const DebuggeeResult& result, const std::wstring& fileName)
{
    for (const std::wstring& library : result.libraries) {
        const size_t slash = library.find_last_of(L'\\');
        if (lstrcmpiW(library.c_str() + (slash == std::wstring::npos ? 0 : slash + 1), fileName.c_str()) == 0)
            return true;
    }
    return false;
}

// On the system's 6.x versions the check ends before the terminal services
// library is touched; on 5.x it asks for the sessions (Wine reports none,
// so setup goes on).
TEST_F(SetupRunTest, OtherUsersCheckAsksTheTerminalServicesOnlyBefore6)
{
    const DebuggeeResult modern = Run(ESetupBuild::NoArgs, L"/info");
    EXPECT_FALSE(LoadedFrom(modern, L"wtsapi32.dll"));
    EXPECT_EQ(modern.boxes.size(), 2u);

    const wchar_t appKey[] = L"Software\\Wine\\AppDefaults\\KestrilonSetupXP.exe";
    {
        UniqueRegKey key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, appKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.Put(), nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key.Get(), L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"winxp"),
                                 sizeof L"winxp"),
                  ERROR_SUCCESS);
    }
    const DebuggeeResult xp = Run(ESetupBuild::NoArgs, L"/info", L"KestrilonSetupXP.exe");
    RegDeleteKeyW(HKEY_CURRENT_USER, appKey);
    EXPECT_TRUE(LoadedFrom(xp, L"wtsapi32.dll"));
    EXPECT_EQ(xp.boxes.size(), 2u);
}

// Names of the libraries an executable imports at load time.
std::vector<std::string> LoadTimeImports(const std::wstring& executable)
{
    const std::string image = ReadFileBytes(executable);
    std::vector<std::string> names;
    auto at = [&](size_t offset, size_t size) { return offset + size <= image.size() ? image.data() + offset : nullptr; };
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(at(0, sizeof(IMAGE_DOS_HEADER)));
    if (!dos) return names;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(at(dos->e_lfanew, sizeof(IMAGE_NT_HEADERS32)));
    if (!nt) return names;
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    const auto* sections = IMAGE_FIRST_SECTION(nt);
    auto fileOffset = [&](DWORD rva) -> size_t {
        for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
            const IMAGE_SECTION_HEADER& s = sections[i];
            if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.Misc.VirtualSize)
                return rva - s.VirtualAddress + s.PointerToRawData;
        }
        return image.size();
    };
    for (size_t offset = fileOffset(directory.VirtualAddress);; offset += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const auto* descriptor = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(at(offset, sizeof(IMAGE_IMPORT_DESCRIPTOR)));
        if (!descriptor || descriptor->Name == 0) break;
        const char* name = at(fileOffset(descriptor->Name), 1);
        if (!name) break;
        std::string lower(name);
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        names.push_back(lower);
    }
    return names;
}

// A library planted beside the setup program never runs: the program imports
// only known system libraries at load time and binds the others from the
// system folder.
TEST_F(InstallRunTest, PlantedLibrariesAreNeverLoaded)
{
    const std::vector<std::string> knownSystemLibraries = {"kernel32.dll", "user32.dll", "gdi32.dll",
                                                           "advapi32.dll", "shell32.dll", "ole32.dll",
                                                           "oleaut32.dll", "msvcrt.dll", "comctl32.dll"};
    for (ESetupBuild build : {ESetupBuild::Embedded, ESetupBuild::NoArgs}) {
        const std::vector<std::string> imports = LoadTimeImports(SetupExecutable(build));
        EXPECT_GE(imports.size(), 3u);
        for (const std::string& name : imports)
            EXPECT_NE(std::find(knownSystemLibraries.begin(), knownSystemLibraries.end(), name),
                      knownSystemLibraries.end())
                << name;
    }

    const wchar_t* const planted[] = {L"msi.dll",      L"version.dll",  L"wininet.dll",
                                      L"wtsapi32.dll", L"shfolder.dll", L"atl.dll"};
    for (const wchar_t* name : planted)
        ASSERT_TRUE(CopyFileW(HostPathToWindows(KX_PLANTED_LIBRARY).c_str(), (m_folder + name).c_str(), FALSE));
    PlacePackage(kKx5001File);

    // Wine prefers its own copy of these libraries wherever a file of the
    // name lies; told to prefer files for this program, it loads whatever
    // the search finds, as Windows does.
    const wchar_t overridesKey[] = L"Software\\Wine\\AppDefaults\\KestrilonSetupPlanted.exe\\DllOverrides";
    UniqueRegKey overrides;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, overridesKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, overrides.Put(),
                              nullptr),
              ERROR_SUCCESS);
    // Not version.dll: Wine's own user32 imports it, so the loader binds it
    // before the program's first instruction (Windows' user32 does not).
    for (const wchar_t* name : planted) {
        std::wstring module = name;
        module.resize(module.size() - 4);
        if (module == L"version") continue;
        RegSetValueExW(overrides.Get(), module.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(L"native,builtin"),
                       sizeof L"native,builtin");
    }
    overrides.Reset();
    // ui=stealth: no window, but tracking runs (and hosts the browser control).
    const DebuggeeResult result = Run(ESetupBuild::NoArgs, L"install=local product_install=kx-5.0.0.1.msi ui=stealth",
                                      L"KestrilonSetupPlanted.exe");
    RegDeleteKeyW(HKEY_CURRENT_USER, overridesKey);

    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_EQ(InstalledVersion(kKx5001ProductCode), kKx5001Version);
    EXPECT_TRUE(LoadedFrom(result, L"msi.dll"));
    EXPECT_TRUE(LoadedFrom(result, L"shfolder.dll"));
    EXPECT_TRUE(LoadedFrom(result, L"atl.dll"));
    for (const wchar_t* name : planted) {
        EXPECT_EQ(GetFileAttributesW((m_folder + name + L".loaded").c_str()), INVALID_FILE_ATTRIBUTES) << name;
    }
    for (const std::wstring& library : result.libraries)
        EXPECT_NE(_wcsnicmp(library.c_str(), m_folder.c_str(), m_folder.size()), 0)
            << std::string(library.begin(), library.end());
}

// Where the system's copy of a library cannot be loaded, no other copy is:
// not the one planted beside the program, which an unrestricted search (on
// Windows XP) would find first. The step that needs the library fails with
// its reason instead of the program ending in an exception.
TEST_F(InstallRunTest, LibraryThatTheSystemFolderCannotGiveIsNotLoadedAtAll)
{
    ASSERT_TRUE(CopyFileW(HostPathToWindows(KX_PLANTED_LIBRARY).c_str(), (m_folder + L"msi.dll").c_str(), FALSE));
    PlacePackage(kKx5001File);
    // Windows XP mode, and only a native msi.dll allowed for this program:
    // Wine's own copy in the system folder is refused.
    const wchar_t appKey[] = L"Software\\Wine\\AppDefaults\\KestrilonSetupNoMsi.exe";
    {
        UniqueRegKey key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (std::wstring(appKey) + L"\\DllOverrides").c_str(), 0, nullptr, 0,
                                  KEY_SET_VALUE, nullptr, key.Put(), nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key.Get(), L"msi", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"native"),
                                 sizeof L"native"),
                  ERROR_SUCCESS);
        key.Reset();
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, appKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.Put(), nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key.Get(), L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"winxp"),
                                 sizeof L"winxp"),
                  ERROR_SUCCESS);
    }
    const DebuggeeResult result = Run(ESetupBuild::NoArgs, L"install=local product_install=kx-5.0.0.1.msi ui=full",
                                      L"KestrilonSetupNoMsi.exe");
    RegDeleteKeyW(HKEY_CURRENT_USER, (std::wstring(appKey) + L"\\DllOverrides").c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, appKey);

    EXPECT_EQ(result.unhandledException, 0u);
    EXPECT_EQ(result.exitCode, 1603u);
    ASSERT_EQ(result.boxes.size(), 1u);
    EXPECT_EQ(result.boxes[0].text, WithLogLine(L"MSI Installer not properly installed."));
    EXPECT_EQ(result.boxes[0].icon, EBoxIcon::Error);
    EXPECT_EQ(CountLines(result.debugLines, L"Setup failed: MSI Installer not properly installed."), 1u);
    EXPECT_FALSE(LoadedFrom(result, L"msi.dll"));
    EXPECT_EQ(GetFileAttributesW((m_folder + L"msi.dll.loaded").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(InstalledVersion(kKx5001ProductCode).has_value());
}

// ---------------------------------------------------------------------------
// The download phase against the update service and nginx that
// run_service_e2e.sh starts: the service answers from its rules file, which
// each test writes.

// A server of tests/servers/update_service.py that run_service_e2e.sh
// started: it answers from a rules file (a JSON list, read again for every
// request) and logs every request as one JSON object a line.
class LoggingServer {
public:
    // Named by two environment variables; false when they are not set.
    bool Open(const wchar_t* rulesVariable, const wchar_t* logVariable)
    {
        m_rules = EnvironmentVariable(rulesVariable).value_or(L"");
        m_log = EnvironmentVariable(logVariable).value_or(L"");
        if (m_rules.empty() || m_log.empty()) return false;
        m_logStart = ReadFileBytes(m_log).size();
        return true;
    }
    void Reply(const std::wstring& rulesJson)
    {
        const UniqueFileHandle file(
            CreateFileW(m_rules.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        ASSERT_TRUE(file);
        const std::string bytes = Utf8(rulesJson);
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    }
    // What the server logged since Open.
    std::vector<std::string> Requests() const
    {
        const std::string log = ReadFileBytes(m_log).substr(m_logStart);
        std::vector<std::string> lines;
        for (size_t at = 0; at < log.size();) {
            const size_t end = log.find('\n', at);
            lines.push_back(log.substr(at, end == std::string::npos ? std::string::npos : end - at));
            at = end == std::string::npos ? log.size() : end + 1;
        }
        return lines;
    }

private:
    std::wstring m_rules;
    std::wstring m_log;
    size_t m_logStart = 0;
};

class ServiceRunTest : public InstallRunTest {
protected:
    void SetUp() override
    {
        InstallRunTest::SetUp();
        m_packages = EnvironmentVariable(L"KX_PACKAGE_URL").value_or(L"");
        ASSERT_TRUE(m_service.Open(L"KX_SERVICE_RULES", L"KX_SERVICE_LOG") &&
                    m_site.Open(L"KX_SITE_RULES", L"KX_SITE_LOG") && !m_packages.empty())
            << "run by run_service_e2e.sh";
    }
    void TearDown() override
    {
        Reply(L"[]");
        m_site.Reply(L"[]");
        InstallRunTest::TearDown();
    }
    // The update service's rules.
    void Reply(const std::wstring& rulesJson) { m_service.Reply(rulesJson); }
    // One reply to every "Setup" command: parameter text.
    void ReplyText(const std::wstring& text)
    {
        std::wstring escaped;
        for (wchar_t c : text) {
            if (c == L'"' || c == L'\\') escaped += L'\\';
            escaped += c;
        }
        Reply(L"[{\"prefix\": \"/\", \"body\": \"" + escaped + L"\"}]");
    }
    // What the update service logged during this test.
    std::vector<std::string> Requests() const { return m_service.Requests(); }

    LoggingServer m_service;
    // The test build's web site, 127.0.0.10:80: the tracking page.
    LoggingServer m_site;
    std::wstring m_packages;
};

TEST_F(ServiceRunTest, AsksTheServiceDownloadsAndInstalls)
{
    ReplyText(L"version=5.0.0.1 product_install=" + m_packages + L"/kx-5.0.0.1.msi extra=from-service");

    const DebuggeeResult result = Run(ESetupBuild::NoArgs, L"home=127.0.0.2 aid=77 ui=silent");

    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_TRUE(result.boxes.empty());
    EXPECT_EQ(InstalledVersion(kKx5001ProductCode), kKx5001Version);
    EXPECT_TRUE(FolderExists(WorkingFolder()));
    EXPECT_NE(GetFileAttributesW((WorkingFolder() + L"\\kx-5.0.0.1.msi").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(LineAfter(result, L"Installing: "), L"kx-5.0.0.1.msi");

    const std::vector<std::string> requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string& request = requests[0];
    EXPECT_NE(request.find("\"method\": \"POST\""), std::string::npos) << request;
    EXPECT_NE(request.find("\"path\": \"/Setup\""), std::string::npos) << request;
    EXPECT_NE(request.find("application/x-www-form-urlencoded"), std::string::npos) << request;
    for (const char* pair : {"product=Kestrilon", "edition=PRO", "aid=77", "current_version=0.0.0.0", "home=127.0.0.2"})
        EXPECT_NE(request.find(pair), std::string::npos) << pair << " in " << request;

    const ptrdiff_t send = FindLine(result.debugLines, L"setup send 127.0.0.2: ", true);
    const ptrdiff_t recv = FindLine(result.debugLines, L"setup recv 127.0.0.2: ", true);
    ASSERT_GE(send, 0);
    ASSERT_GT(recv, send);
    EXPECT_NE(result.debugLines[static_cast<size_t>(recv)].find(L"extra=\"from-service\""), std::wstring::npos);
}

TEST_F(ServiceRunTest, CurrentVersionInstalledChangesNothing)
{
    Preinstall(kKx5001File);
    ReplyText(L"version=5.0.0.1 product_install=" + m_packages + L"/kx-5.0.0.1.msi");

    const DebuggeeResult result = Run(ESetupBuild::NoArgs, L"home=127.0.0.2 ui=silent");

    EXPECT_EQ(result.exitCode, 0u);
    ASSERT_EQ(result.boxes.size(), 1u);
    EXPECT_EQ(result.boxes[0].text, L"The latest version of Kestrilon is already installed on this computer.");
    EXPECT_EQ(FindLine(result.debugLines, L"msi_install ="), -1);
    EXPECT_EQ(GetFileAttributesW((WorkingFolder() + L"\\kx-5.0.0.1.msi").c_str()), INVALID_FILE_ATTRIBUTES);
    const std::vector<std::string> requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find("current_version=5.0.0.1"), std::string::npos);
}

TEST_F(ServiceRunTest, FileNameThatLeavesTheFolderIsRefused)
{
    ReplyText(L"version=5.0.0.1 product_install=" + m_packages + L"/x/..\\..\\..\\evil.msi");

    const DebuggeeResult result = Run(ESetupBuild::NoArgs, L"home=127.0.0.2");

    EXPECT_EQ(result.exitCode, 1603u);
    ASSERT_EQ(result.boxes.size(), 1u);
    EXPECT_EQ(result.boxes[0].icon, EBoxIcon::Error);
    EXPECT_NE(result.boxes[0].text.find(L"evil.msi"), std::wstring::npos) << Utf8(result.boxes[0].text);
    for (const wchar_t* code : kAllProductCodes) EXPECT_FALSE(InstalledVersion(code).has_value());
}

TEST_F(ServiceRunTest, PackageThatCannotBeDownloadedIsReported)
{
    const std::wstring url = m_packages + L"/missing.msi";
    ReplyText(L"version=5.0.0.1 product_install=" + url);

    const DebuggeeResult result = Run(ESetupBuild::NoArgs, L"home=127.0.0.2");

    EXPECT_EQ(result.exitCode, 1603u);
    ASSERT_EQ(result.boxes.size(), 1u);
    EXPECT_EQ(result.boxes[0].text, WithLogLine(L"Setup could not download missing.msi from " + url +
                                                L": no address of the file could be downloaded."));
    EXPECT_EQ(GetFileAttributesW((WorkingFolder() + L"\\missing.msi").c_str()), INVALID_FILE_ATTRIBUTES);
}

// A package that came with setup but is older than the service's: the user
// chooses between it and the newer one.
TEST_F(ServiceRunTest, NewerVersionOfferedAsksTheUser)
{
    const struct {
        int answer;
        const wchar_t* productCode;
        const wchar_t* version;
    } cases[] = {{IDNO, kKx3400ProductCode, kKx3400Version}, {IDYES, kKx5001ProductCode, kKx5001Version}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer == IDYES ? "Yes" : "No");
        PlacePackage(kKx3400File, L"kx.msi");
        ReplyText(L"version=5.0.0.1 product_install=" + m_packages + L"/kx-5.0.0.1.msi");
        m_chooseButton = [&](const MessageBoxRecord& box) { return box.caption == L"New Download" ? c.answer : IDOK; };

        const DebuggeeResult result = Run(ESetupBuild::NoArgs, L"home=127.0.0.2 install=cd product_install=kx.msi");

        EXPECT_EQ(result.exitCode, 0u);
        ASSERT_EQ(result.boxes.size(), 1u);
        const MessageBoxRecord& question = result.boxes[0];
        EXPECT_EQ(question.caption, L"New Download");
        EXPECT_EQ(question.icon, EBoxIcon::Question);
        EXPECT_EQ(question.buttons, (std::vector<std::wstring>{L"&Yes", L"&No"}));
        EXPECT_EQ(question.text,
                  L"Kestrilon has detected that version 5.0.0.1 is now available on the Internet.\n"
                  L"Would you like to download and install this newer version?\n\n"
                  L"Click Yes to download and install version 5.0.0.1.\n"
                  L"Click No to continue installing version 3.4.0.0.\n");
        EXPECT_EQ(InstalledVersion(c.productCode), c.version);
        RemoveAllProducts();
    }
}

// Closing the progress dialog asks first; No leaves it running, Yes ends
// setup at once as the user's cancel, with nothing installed.
TEST_F(ServiceRunTest, ClosingTheProgressDialogAsksBeforeCancelling)
{
    Reply(L"[{\"prefix\": \"/\", \"stall\": true}]");
    UniqueKernelHandle firstAnswered(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    int questions = 0;
    std::atomic<DWORD> yesAt{0};
    m_chooseButton = [&](const MessageBoxRecord& box) {
        if (box.text != L"Are you sure you want to cancel?") return IDOK;
        if (++questions == 1) {
            SetEvent(firstAnswered.Get());
            return IDNO;
        }
        yesAt = GetTickCount();
        return IDYES;
    };
    // Closes the progress dialog once it shows, and again after the first
    // question was answered No.
    std::thread user([&] {
        auto closeDialog = [] {
            for (int round = 0; round < 300; ++round) {
                if (HWND dialog = FindWindowW(L"#32770", L"Kestrilon")) {
                    PostMessageW(dialog, WM_CLOSE, 0, 0);
                    return true;
                }
                Sleep(100);
            }
            return false;
        };
        if (!closeDialog()) return;
        if (WaitForSingleObject(firstAnswered.Get(), 60000) != WAIT_OBJECT_0) return;
        // The answer is given once the question is gone.
        for (int round = 0; round < 300 && FindWindowW(L"#32770", L"Setup Kestrilon!"); ++round) Sleep(100);
        closeDialog();
    });

    const DebuggeeResult result = Run(ESetupBuild::NoArgs, L"home=127.0.0.2");
    const DWORD gone = GetTickCount();
    user.join();

    EXPECT_EQ(questions, 2);
    EXPECT_EQ(result.exitCode, 1602u);
    // The worker is still blocked in the silent service's request, which
    // Wine's WinINet does not end when its handle closes: setup does not wait
    // for it.
    ASSERT_NE(yesAt.load(), 0u);
    EXPECT_LT(gone - yesAt, 3000u) << "from Yes to the end of the process";
    ASSERT_EQ(result.boxes.size(), 2u);  // the two questions, no failure message
    for (const MessageBoxRecord& box : result.boxes) {
        EXPECT_EQ(box.caption, L"Setup Kestrilon!");
        EXPECT_EQ(box.buttons, (std::vector<std::wstring>{L"&Yes", L"&No"}));
    }
    for (const wchar_t* code : kAllProductCodes) EXPECT_FALSE(InstalledVersion(code).has_value());
}

// The names in a folder, without "." and "..".
std::vector<std::wstring> FolderEntries(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data = {};
    const UniqueFindHandle find(FindFirstFileW((folder + L"\\*").c_str(), &data));
    if (!find) return names;
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(find.Get(), &data));
    std::sort(names.begin(), names.end());
    return names;
}

// The update service's reply is untrusted: whatever it names, the run ends
// with a clear reason (and the failure box, interactive), writes nothing
// outside the download folder, and never aborts.
TEST_F(ServiceRunTest, HostileRepliesEndWithAClearReason)
{
    const std::wstring package = m_packages + L"/kx-5.0.0.1.msi";
    const std::wstring working = WorkingFolder();
    const std::wstring temp = working.substr(0, working.size() - std::wstring(L"Kestrilon!").size());
    // A name that makes the path in the working folder one character too
    // long for the downloader, in a URL it would still take.
    const std::wstring tooLong(261 - (working.size() + 1), L'p');
    const std::wstring victim = temp + L"victim.txt";
    const std::string victimBytes = "the user's own file";
    std::wstring binary;
    for (wchar_t c = 1; c < 256; ++c)
        if (c != L'=' && c != L'"' && c != L'\\') binary += c;
    const struct {
        const char* name;
        std::wstring reply;
        DWORD exitCode;
        const wchar_t* reason;  // a part of the failure box; null: no failure
    } cases[] = {
        {"https", L"version=5.0.0.1 product_install=https://127.0.0.6/kx.msi", 1603,
         L"Setup could not download kx.msi from https://127.0.0.6/kx.msi: only http:// addresses are downloaded."},
        {"ftp", L"version=5.0.0.1 product_install=ftp://127.0.0.6/kx.msi", 1603, L"only http:// addresses"},
        {"file", L"version=5.0.0.1 product_install=file:///C:/windows/kx.msi", 1603, L"only http:// addresses"},
        {"300-character URL", L"version=5.0.0.1 product_install=" + m_packages + L"/" +
                                  std::wstring(300 - m_packages.size() - 8, L'u') + L"/kx.msi",
         1603, L"the address is longer than 260 characters"},
        {"250-character name", L"version=5.0.0.1 product_install=" + m_packages + L"/" + std::wstring(246, L'n') + L".msi",
         1603, L"longer than 260 characters"},
        {"path one character too long", L"version=5.0.0.1 product_install=" + m_packages + L"/" + tooLong, 1603,
         L"the file's path is longer than 260 characters"},
        {"..\\x.msi", L"version=5.0.0.1 product_install=" + m_packages + L"/..\\x.msi", 1603, L"'\\'"},
        {"C:\\x.msi", L"version=5.0.0.1 product_install=C:\\x.msi", 1603, L"C:\\x.msi"},
        {"CON", L"version=5.0.0.1 product_install=" + m_packages + L"/CON", 1603, L"the name is a device name"},
        {"binary bytes", binary, 1603, L""},
        {"no '='", L"this reply has no pairs at all", 1603, L""},
        {"5000 bytes of one key", L"product_install=" + std::wstring(5000 - 16, L'k'), 1603,
         L"the name is longer than 255 characters"},
        {"duplicate keys", L"version=5.0.0.1 product_install=ftp://127.0.0.6/kx.msi product_install=" + package, 0,
         nullptr},
        {"product_config outside the folder",
         L"version=5.0.0.1 product_install=" + package + L" product_config=..\\victim.txt", 1603, L"victim.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            const UniqueFileHandle file(CreateFileW(victim.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
            ASSERT_TRUE(file);
            DWORD written = 0;
            ASSERT_TRUE(WriteFile(file.Get(), victimBytes.data(), static_cast<DWORD>(victimBytes.size()), &written,
                                  nullptr));
        }
        std::vector<std::wstring> before = FolderEntries(temp);
        ReplyText(c.reply);

        const DebuggeeResult result = Run(ESetupBuild::NoArgs, L"home=127.0.0.2");

        EXPECT_EQ(result.unhandledException, 0u);
        EXPECT_EQ(result.exitCode, c.exitCode);
        if (c.reason) {
            ASSERT_EQ(result.boxes.size(), 1u);
            // The system's icon is not recognised in a box widened by a long text.
            EXPECT_TRUE(result.boxes[0].icon == EBoxIcon::Error || result.boxes[0].icon == EBoxIcon::Unknown);
            const std::wstring& text = result.boxes[0].text;
            EXPECT_NE(text.find(c.reason), std::wstring::npos) << Utf8(text);
            const std::wstring reason = text.substr(0, text.find(L"\nDetails are in "));
            EXPECT_FALSE(reason.empty());
            EXPECT_EQ(text, WithLogLine(reason));
            EXPECT_EQ(CountLines(result.debugLines, L"Setup failed: " + reason), 1u);
        } else {
            EXPECT_TRUE(result.boxes.empty());
            EXPECT_EQ(InstalledVersion(kKx5001ProductCode), kKx5001Version);
        }
        // Nothing new beside the working folder, nothing at the drive's root,
        // the user's file where it was, and no configuration file made of it.
        std::vector<std::wstring> after = FolderEntries(temp);
        for (std::vector<std::wstring>* names : {&before, &after})
            for (const wchar_t* ours : {L"Kestrilon!", L"KestrilonSetup.log"})
                names->erase(std::remove(names->begin(), names->end(), ours), names->end());
        EXPECT_EQ(after, before);
        EXPECT_EQ(GetFileAttributesW(L"C:\\x.msi"), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(ReadFileBytes(victim), victimBytes);
        EXPECT_EQ(GetFileAttributesW((working + L"\\setup.cfp").c_str()), INVALID_FILE_ATTRIBUTES);
        RemoveAllProducts();
        EXPECT_TRUE(DeleteFileW(victim.c_str()));
    }
}

// The "New Download" question answered only after the watchdog's 45 s: the
// time the user takes does not count against the service, so the question
// is asked once and what the user chose is installed. One case a test, so
// that shards of the suite can share them.
struct LateAnswer {
    const char* name;
    int first;
    int second;  // for a question asked again, which must not be
    const wchar_t* productCode;
    const wchar_t* version;
};

class ServiceRunLateAnswerTest : public ServiceRunTest, public testing::WithParamInterface<LateAnswer> {};

TEST_P(ServiceRunLateAnswerTest, NewDownloadAnsweredLateIsAskedOnce)
{
    const LateAnswer& c = GetParam();
    m_runTimeoutMs = 180000;
    PlacePackage(kKx3400File, L"kx.msi");
    ReplyText(L"version=5.0.0.1 product_install=" + m_packages + L"/kx-5.0.0.1.msi");
    int questions = 0;
    m_chooseButton = [&](const MessageBoxRecord& box) {
        if (box.caption != L"New Download") return IDOK;
        if (++questions > 1) return c.second;
        // The user thinks it over for 50 s.
        Sleep(50000);
        return c.first;
    };

    const DebuggeeResult result = Run(ESetupBuild::NoArgs, L"home=127.0.0.2 install=cd product_install=kx.msi");

    EXPECT_EQ(questions, 1);
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_EQ(InstalledVersion(c.productCode), c.version);
    EXPECT_EQ(CountLines(result.debugLines, L"setup send ", true), 1u);
    EXPECT_EQ(Requests().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(ServiceRunLate, ServiceRunLateAnswerTest,
                         testing::Values(LateAnswer{"NoThenNo", IDNO, IDNO, kKx3400ProductCode, kKx3400Version},
                                         LateAnswer{"YesThenNo", IDYES, IDNO, kKx5001ProductCode, kKx5001Version},
                                         LateAnswer{"YesThenYes", IDYES, IDYES, kKx5001ProductCode, kKx5001Version}),
                         [](const testing::TestParamInfo<LateAnswer>& info) { return std::string(info.param.name); });

// Enter does not end the progress dialog (only the worker's outcome does);
// Escape asks before cancelling, and No lets the download go on to the end.
TEST_F(ServiceRunTest, EnterAndEscapeDuringTheDownload)
{
    const std::wstring crawl = EnvironmentVariable(L"KX_CRAWL_PACKAGE_URL").value_or(L"");
    const std::wstring served = EnvironmentVariable(L"KX_CRAWL_PACKAGE").value_or(L"");
    ASSERT_FALSE(crawl.empty() || served.empty());
    ReplyText(L"version=5.0.0.1 product_install=" + crawl);
    int questions = 0;
    m_chooseButton = [&](const MessageBoxRecord& box) {
        if (box.text == L"Are you sure you want to cancel?") ++questions;
        return box.text == L"Are you sure you want to cancel?" ? IDNO : IDOK;
    };
    std::atomic<bool> done{false};
    std::atomic<bool> pressed{false};
    // Once the dialog counts bytes, the user presses Enter, then Escape.
    std::thread user([&] {
        while (!done) {
            HWND dialog = FindWindowW(L"#32770", L"Kestrilon");
            wchar_t text[256] = {};
            if (dialog && GetDlgItemTextW(dialog, 1005, text, ARRAYSIZE(text)) && wcsstr(text, L"% done)") &&
                !wcsstr(text, L"(100% done)")) {
                for (const WPARAM key : {WPARAM{VK_RETURN}, WPARAM{VK_ESCAPE}}) {
                    PostMessageW(dialog, WM_KEYDOWN, key, 0);
                    PostMessageW(dialog, WM_KEYUP, key, 0);
                }
                pressed = true;
                return;
            }
            Sleep(20);
        }
    });
    const DebuggeeResult result = Run(ESetupBuild::NoArgs, L"home=127.0.0.2");
    done = true;
    user.join();

    ASSERT_TRUE(pressed);
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(result.exitCode, 0u);
    ASSERT_EQ(result.boxes.size(), 1u);  // the question, and no failure
    EXPECT_EQ(LineAfter(result, L"Installing: "), L"kx-5.0.0.1.msi");
    EXPECT_EQ(InstalledVersion(kKx5001ProductCode), kKx5001Version);
    EXPECT_EQ(ReadFileBytes(WorkingFolder() + L"\\kx-5.0.0.1.msi"), ReadFileBytes(served));
}

// A service that trickles its reply, one byte a second, is given up at the
// exchange's deadline; setup goes on to the alternate and the built-in
// package without anyone to cancel it.
TEST_F(ServiceRunTest, TricklingServiceIsGivenUpAtTheDeadline)
{
    std::wstring body = L"version=5.0.0.1 product_install=" + m_packages + L"/kx-5.0.0.1.msi pad=";
    body.resize(200, L'x');
    Reply(L"[{\"prefix\": \"/\", \"trickle\": true, \"body\": \"" + body + L"\"}]");
    m_runTimeoutMs = 150000;

    const DebuggeeResult result = Run(ESetupBuild::NoArgs, L"home=127.0.0.2 ui=silent");

    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_EQ(FindLine(result.debugLines, L"Failed initial connection to send install params. Attempting to use "
                                          L"alternates."),
              FindLine(result.debugLines, L"setup send ", true) + 1);
    EXPECT_GE(CountLines(result.debugLines, L"Alternate failed"), 1u);
    EXPECT_EQ(LineAfter(result, L"Installing: "), L"RURad5.ore");
    EXPECT_EQ(InstalledVersion(kKx5001ProductCode), kKx5001Version);
    EXPECT_EQ(Requests().size(), 1u);
}

// An exchange that has not reached the download after 45 s is abandoned;
// one new worker, which skips the service, installs the built-in package.
TEST_F(ServiceRunTest, SilentServiceIsAbandonedForTheBuiltInPackage)
{
    // The service takes every request and never answers: each attempt ends
    // at the client's time limit, so two of them outlast the watchdog.
    Reply(L"[{\"prefix\": \"/\", \"stall\": true}]");
    m_runTimeoutMs = 180000;

    const DebuggeeResult result = Run(ESetupBuild::NoArgs, L"home=127.0.0.2 alt_home=127.0.0.2");

    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_TRUE(result.boxes.empty());
    EXPECT_EQ(InstalledVersion(kKx5001ProductCode), kKx5001Version);
    EXPECT_EQ(LineAfter(result, L"Installing: "), L"RURad5.ore");
    // The first worker, still blocked in the service's silence when setup
    // went on, is let go: it may end with the process before it writes that
    // it stopped. The second never asked the service.
    EXPECT_LE(CountLines(result.debugLines, L"Should Terminate returned false... exiting now"), 1u);
    EXPECT_EQ(CountLines(result.debugLines, L"setup send ", true), 2u);
    EXPECT_EQ(Requests().size(), 2u);
}

// From removable media, a service that cannot be reached leaves the package
// that came with setup to be installed.
TEST_F(ServiceRunTest, CdInstallWithoutServiceInstallsItsOwnPackage)
{
    PlacePackage(kKx3400File, L"kx.msi");

    const DebuggeeResult result = Run(ESetupBuild::NoArgs, L"home=127.0.0.9 install=cd product_install=kx.msi ui=silent");

    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_EQ(InstalledVersion(kKx3400ProductCode), kKx3400Version);
    EXPECT_EQ(LineAfter(result, L"Installing: "), L"kx.msi");
    EXPECT_EQ(FindLine(result.debugLines, L"setup recv ", true), -1);  // it went no further than the failure
    EXPECT_TRUE(Requests().empty());
    const ptrdiff_t retry = FindLine(result.debugLines, L"setup retry ", true);
    ASSERT_GE(retry, 0);
    const std::wstring& line = result.debugLines[static_cast<size_t>(retry)];
    EXPECT_NE(line.find(L": msi_version="), std::wstring::npos) << Utf8(line);
    EXPECT_NE(line.find(L"&os_version="), std::wstring::npos) << Utf8(line);
}

// The product's configuration file is downloaded too, and takes the name
// the product reads beside the package.
TEST_F(ServiceRunTest, ConfigurationFileBecomesSetupCfp)
{
    ReplyText(L"version=5.0.0.1 product_install=" + m_packages + L"/kx-5.0.0.1.msi product_config=" + m_packages +
              L"/kx-noversion.msi");

    const DebuggeeResult result = Run(ESetupBuild::NoArgs, L"home=127.0.0.2 ui=silent");

    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_EQ(InstalledVersion(kKx5001ProductCode), kKx5001Version);
    EXPECT_EQ(ReadFileBytes(WorkingFolder() + L"\\setup.cfp"),
              ReadFileBytes(HostPathToWindows(KX_TEST_PACKAGES_DIR) + L"\\" + kNoVersionFile));
    EXPECT_EQ(GetFileAttributesW((WorkingFolder() + L"\\kx-noversion.msi").c_str()), INVALID_FILE_ATTRIBUTES);
}

// While a file comes in, the progress dialog says so and counts the bytes
// against the file's size. (The file is no package: the install fails.)
TEST_F(ServiceRunTest, ProgressDialogShowsTheDownload)
{
    const std::wstring slow = EnvironmentVariable(L"KX_SLOW_FILE_URL").value_or(L"");
    ASSERT_FALSE(slow.empty());
    ReplyText(L"version=5.0.0.1 product_install=" + slow);

    std::vector<std::wstring> statuses;
    std::vector<std::wstring> lines;
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        while (!done) {
            if (HWND dialog = FindWindowW(L"#32770", L"Kestrilon")) {
                wchar_t text[256] = {};
                GetDlgItemTextW(dialog, 1001, text, ARRAYSIZE(text));
                if (statuses.empty() || statuses.back() != text) statuses.push_back(text);
                GetDlgItemTextW(dialog, 1005, text, ARRAYSIZE(text));
                if (*text && (lines.empty() || lines.back() != text)) lines.push_back(text);
            }
            Sleep(50);
        }
    });
    const DebuggeeResult result = Run(ESetupBuild::NoArgs, L"home=127.0.0.2");
    done = true;
    watcher.join();

    EXPECT_EQ(LineAfter(result, L"Installing: "), L"big.msi");
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), L"Downloading the latest version of Kestrilon..."),
              statuses.end());
    // Lines such as "250.00 KB of 1000.00 KB copied (25% done)", growing.
    const std::wstring ofTotal = L" of " + FormatSize(1000000) + L" copied (";
    int last = -1;
    size_t partial = 0;
    for (const std::wstring& line : lines) {
        SCOPED_TRACE(Utf8(line));
        const size_t at = line.find(ofTotal);
        ASSERT_NE(at, std::wstring::npos);
        const int percent = std::stoi(line.substr(at + ofTotal.size()));
        EXPECT_GE(percent, last);
        last = percent;
        if (percent > 0 && percent < 100) ++partial;
    }
    EXPECT_GE(partial, 1u);
}

TEST_F(ServiceRunTest, AlternatesAreAskedInOrderUntilOneAnswers)
{
    ReplyText(L"version=5.0.0.1 product_install=" + m_packages + L"/kx-5.0.0.1.msi");

    // Nothing listens on 127.0.0.9 nor on the built-in alternate 127.0.0.3.
    const DebuggeeResult result =
        Run(ESetupBuild::NoArgs, L"home=127.0.0.9 alt_home=127.0.0.2;127.0.0.8 ui=silent");

    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_EQ(InstalledVersion(kKx5001ProductCode), kKx5001Version);
    const ptrdiff_t failed = FindLine(result.debugLines,
                                      L"Failed initial connection to send install params. Attempting to use alternates.");
    ASSERT_GE(failed, 0);
    ASSERT_LT(static_cast<size_t>(failed) + 2, result.debugLines.size());
    EXPECT_EQ(result.debugLines[static_cast<size_t>(failed) + 1], L"Alternate failed");     // 127.0.0.3
    EXPECT_EQ(result.debugLines[static_cast<size_t>(failed) + 2], L"Alternate succeeded");  // 127.0.0.2
    EXPECT_EQ(Requests().size(), 1u);
}

TEST_F(ServiceRunTest, ServiceCommandPrefixFromTheRegistry)
{
    ReplyText(L"version=5.0.0.1 product_install=" + m_packages + L"/kx-5.0.0.1.msi");
    {
        UniqueRegKey key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\VARN\\Kestrilon", 0, nullptr, 0, KEY_SET_VALUE,
                                  nullptr, key.Put(), nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key.Get(), L"HomeCommandPrefix", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"cgi/"),
                                 sizeof L"cgi/"),
                  ERROR_SUCCESS);
    }

    const DebuggeeResult result = Run(ESetupBuild::NoArgs, L"home=127.0.0.2 ui=silent");

    EXPECT_EQ(result.exitCode, 0u);
    const std::vector<std::string> requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find("\"path\": \"/cgi/Setup\""), std::string::npos) << requests[0];
}

// ---------------------------------------------------------------------------
// Install tracking against the test build's web site. The runs install from a
// local package that is missing, so that they end soon after start-up, and
// use ui=stealth: no boxes, and tracking still runs.

constexpr wchar_t kTrackedRun[] = L"home=127.0.0.2 install=local product_install=none.msi ui=stealth";
constexpr wchar_t kPageRule[] = L"[{\"path\": \"/app/kx-stub.do\", \"body\": \"<html></html>\"}]";

bool IsTrackingRequest(const std::string& logLine)
{
    return logLine.find("\"method\": \"GET\"") != std::string::npos &&
           logLine.find("\"path\": \"/app/kx-stub.do\"") != std::string::npos;
}

TEST_F(ServiceRunTest, TrackingReportsPointOneOncePerMachine)
{
    m_site.Reply(kPageRule);

    Run(ESetupBuild::NoArgs, kTrackedRun);
    std::vector<std::string> requests = m_site.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(IsTrackingRequest(requests[0])) << requests[0];
    EXPECT_NE(requests[0].find("\"reply\": \"200\""), std::string::npos) << requests[0];
    EXPECT_EQ(ReadTrackingMark(), 1u);

    Run(ESetupBuild::NoArgs, kTrackedRun);
    EXPECT_EQ(m_site.Requests().size(), 1u);
    EXPECT_EQ(ReadTrackingMark(), 1u);
}

TEST_F(ServiceRunTest, TrackingThatFailedIsTriedAgainOnTheNextRun)
{
    const struct {
        const char* name;
        const wchar_t* rules;
    } cases[] = {
        {"page missing", L"[{\"path\": \"/app/kx-stub.do\", \"status\": 404}]"},
        {"connection dropped", L"[{\"path\": \"/app/kx-stub.do\", \"drop\": true}]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(DeleteProductKey(), ERROR_SUCCESS);
        m_site.Reply(c.rules);
        const size_t before = m_site.Requests().size();
        Run(ESetupBuild::NoArgs, kTrackedRun);
        EXPECT_EQ(ReadTrackingMark(), 0u);
        Run(ESetupBuild::NoArgs, kTrackedRun);
        EXPECT_EQ(ReadTrackingMark(), 0u);
        const std::vector<std::string> requests = m_site.Requests();
        ASSERT_EQ(requests.size(), before + 2);
        EXPECT_TRUE(IsTrackingRequest(requests[before + 1])) << requests[before + 1];
    }
    // The page loads at last.
    m_site.Reply(kPageRule);
    Run(ESetupBuild::NoArgs, kTrackedRun);
    EXPECT_EQ(ReadTrackingMark(), 1u);
}

// A site that accepts the request and never answers: setup goes on after the
// time limit, and the next run tries again.
TEST_F(ServiceRunTest, SilentSiteIsGivenUpAfterTheTimeLimit)
{
    m_site.Reply(L"[{\"path\": \"/app/kx-stub.do\", \"stall\": true}]");

    const DWORD start = GetTickCount();
    const DebuggeeResult result = Run(ESetupBuild::NoArgs, kTrackedRun);
    const DWORD took = GetTickCount() - start;

    EXPECT_GE(took, 29000u);
    EXPECT_EQ(m_site.Requests().size(), 1u);
    EXPECT_EQ(ReadTrackingMark(), 0u);
    EXPECT_EQ(CountLines(result.debugLines, L"No answer from http://127.0.0.10/app/kx-stub.do within the time limit"),
              1u);
    // Start-up went on.
    EXPECT_GE(FindLine(result.debugLines, L"cmdline: ", true), 0);
}

TEST_F(ServiceRunTest, WebHomeNamesTheSite)
{
    m_site.Reply(kPageRule);

    const DebuggeeResult result =
        Run(ESetupBuild::NoArgs, std::wstring(kTrackedRun) + L" KXWEBHOME=127.0.0.10//");

    const ptrdiff_t line = FindLine(result.debugLines, L"Using alternate cmd line for kxt");
    ASSERT_GE(line, 0);
    ASSERT_LT(static_cast<size_t>(line) + 1, result.debugLines.size());
    EXPECT_EQ(result.debugLines[static_cast<size_t>(line) + 1], L"kxsite:http://127.0.0.10 kxtrackpoint:1");
    const std::vector<std::string> requests = m_site.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(IsTrackingRequest(requests[0])) << requests[0];
    EXPECT_EQ(ReadTrackingMark(), 1u);
}

// A mark that is not a REG_DWORD is no proof of a loaded page.
TEST_F(ServiceRunTest, TrackingMarkOfAnotherTypeIsReplaced)
{
    m_site.Reply(kPageRule);
    {
        UniqueRegKey key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kTrackingKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.Put(),
                                  nullptr),
                  ERROR_SUCCESS);
        const wchar_t text[] = L"1";
        ASSERT_EQ(RegSetValueExW(key.Get(), L"stub_installer_tps", 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                 sizeof text),
                  ERROR_SUCCESS);
    }

    Run(ESetupBuild::NoArgs, kTrackedRun);

    EXPECT_EQ(m_site.Requests().size(), 1u);
    EXPECT_EQ(ReadTrackingMark(), 1u);
}

TEST_F(ServiceRunTest, NoTrackingSendsNothing)
{
    m_site.Reply(kPageRule);
    const struct {
        ESetupBuild build;
        const wchar_t* arguments;
    } cases[] = {
        {ESetupBuild::RkCapital, L"home=127.0.0.2 do_tracking= install=local product_install=none.msi ui=stealth"},
        {ESetupBuild::NoArgs, L"home=127.0.0.2 install=local product_install=none.msi ui=silent"},
        {ESetupBuild::NoArgs, L"home=127.0.0.2 corpflags=1 install=local product_install=none.msi ui=stealth"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8(c.arguments));
        Run(c.build, c.arguments);
        EXPECT_EQ(ReadTrackingMark(), std::nullopt);
    }
    EXPECT_TRUE(m_site.Requests().empty());
}

}  // namespace

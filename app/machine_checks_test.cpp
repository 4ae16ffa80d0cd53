// RunAndWait and local mode's package reading against Wine's shell,
// processes and Windows Installer.
#include <windows.h>

#include <msi.h>
#include <msiquery.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/setup_app.h"
#include "framework/unique_handle.h"
#include "tests/harness/host_path.h"
#include "tests/packages/test_packages.h"
#include "tests/programs/recorded_arguments.h"

namespace {

// A scratch folder with copies of the test program under chosen names.
class RunAndWaitTest : public testing::Test {
protected:
    // The folder is named after the process id, so separate test processes get separate folders. A
    // folder left from an earlier run is accepted.
    void SetUp() override
    {
        wchar_t temp[MAX_PATH + 1] = {};
        ASSERT_GT(GetTempPathW(MAX_PATH + 1, temp), 0u);
        m_folder = std::wstring(temp) + L"kx-runandwait-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
        ASSERT_TRUE(CreateDirectoryW(m_folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    }
    // Only the files Program copied, and the ".args" file beside each, are deleted.
    // RemoveDirectoryW succeeds only if nothing else is left in the folder.
    void TearDown() override
    {
        for (const std::wstring& name : m_programs) {
            DeleteFileW((m_folder + name).c_str());
            DeleteFileW((m_folder + name + L".args").c_str());
        }
        RemoveDirectoryW(m_folder.c_str());
    }
    // The copy's file name decides how it behaves (exit 3010 or 1602, or keep waiting), as the
    // expectations below show. The name is recorded for TearDown even if the copy failed.
    std::wstring Program(const std::wstring& name)
    {
        const std::wstring path = m_folder + name;
        EXPECT_TRUE(CopyFileW(HostPathToWindows(KX_TEST_PROGRAM).c_str(), path.c_str(), FALSE));
        m_programs.push_back(name);
        return path;
    }
    CSetupApp m_app;
    std::wstring m_folder;
    std::vector<std::wstring> m_programs;
};

TEST_F(RunAndWaitTest, WaitsAndReportsTheExitCode)
{
    const std::wstring program = Program(L"boot-exit3010.exe");
    DWORD exitCode = 0;
    EXPECT_TRUE(m_app.RunAndWait(INFINITE, program, L"/c:\"msiinst /delayreboot\"", SW_SHOWNORMAL, &exitCode));
    EXPECT_EQ(exitCode, 3010u);
    const std::wstring arguments = RecordedArguments(program).value_or(L"");
    // 26 is the length of a space plus the argument text. The recorded command line must end with
    // one space and the arguments, quotes intact.
    EXPECT_EQ(arguments.substr(arguments.size() - 26), L" /c:\"msiinst /delayreboot\"");

    // A non-zero exit code is passed through, and RunAndWait still returns true. A null exitCode
    // is allowed.
    EXPECT_TRUE(m_app.RunAndWait(INFINITE, Program(L"exit1602.exe"), L"", SW_HIDE, &exitCode));
    EXPECT_EQ(exitCode, 1602u);
    EXPECT_TRUE(m_app.RunAndWait(INFINITE, Program(L"plain.exe"), L"", SW_HIDE, nullptr));

    // A file that cannot be started gives false.
    EXPECT_FALSE(m_app.RunAndWait(INFINITE, m_folder + L"missing.exe", L"", SW_HIDE, &exitCode));
}

TEST_F(RunAndWaitTest, GivesUpAfterTheTimeLimitAndLeavesTheProgramRunning)
{
    const std::wstring program = Program(L"wait.exe");
    // Against a program that does not end by itself, the 10-second limit must give false without
    // ending the program.
    EXPECT_FALSE(m_app.RunAndWait(10000, program, L"/uninstall", SW_HIDE, nullptr));

    // Still running: end it here.
    const UniqueKernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    bool running = false;
    // Every process named wait.exe is ended, compared without case. running keeps the state of the
    // last match found.
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more; more = Process32NextW(snapshot.Get(), &entry)) {
        if (lstrcmpiW(entry.szExeFile, L"wait.exe") != 0) continue;
        const UniqueKernelHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID));
        // A zero timeout only tests the state: WAIT_TIMEOUT means the process had not ended before
        // it is terminated here.
        running = WaitForSingleObject(process.Get(), 0) == WAIT_TIMEOUT;
        TerminateProcess(process.Get(), 1);
        // Waits up to 5 s for the termination, so TearDown can delete the executable, which cannot
        // be deleted while it runs.
        WaitForSingleObject(process.Get(), 5000);
    }
    EXPECT_TRUE(running);
    // The program recorded its arguments before the time ran out, so "/uninstall" must be in them.
    EXPECT_NE(RecordedArguments(program).value_or(L"").find(L"/uninstall"), std::wstring::npos);
}

// Local mode reads the version of the package that lies beside the program
// (here, beside this test program).
class LocalPackage : public testing::Test {
protected:
    // Derived only to make the protected SettleLocalPackage callable from the test.
    struct App : CSetupApp {
        using CSetupApp::SettleLocalPackage;
    };
};

TEST_F(LocalPackage, VersionComesFromThePackageBesideTheProgram)
{
    using namespace kx_test_packages;
    // The package is looked for beside the running executable, so each case's package is copied
    // there under a per-process name.
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring folder = self;
    // Keeps the trailing backslash, matching the form of m_strPackageFolder that is compared
    // below.
    folder.resize(folder.find_last_of(L'\\') + 1);
    const std::wstring name = L"kx-local-" + std::to_wstring(GetCurrentProcessId()) + L".msi";

    const struct {
        const wchar_t* package;  // null: no file of that name
        const wchar_t* version;  // null: no local_version
    } cases[] = {
        {kKx5001File, L"5.0.0.1"},
        {kKx3399File, L"3.3.9.9"},
        {kNoVersionFile, nullptr},
        {kNotAPackageFile, nullptr},
        {nullptr, nullptr},
    };
    // Each case gets a fresh App and parameters. The file is deleted right after reading, so the
    // next case, including the last one with no file, starts without it.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.package ? c.package : L"(none)")));
        if (c.package) {
            const std::wstring source = HostPathToWindows(KX_TEST_PACKAGES_DIR) + L"\\" + c.package;
            ASSERT_TRUE(CopyFileW(source.c_str(), (folder + name).c_str(), FALSE));
        }
        App app;
        CDictionary parameters;
        parameters.Set(L"product_install", name);
        app.SettleLocalPackage(parameters);
        DeleteFileW((folder + name).c_str());
        // The package's database and the query's view and record are closed
        // again (Wine's MsiCloseHandle cannot tell: it answers 0 regardless).
        EXPECT_EQ(MsiCloseAllHandles(), 0u);

        EXPECT_EQ(app.m_strPackageFolder, folder);
        std::wstring version;
        // "local_version" must exist only when a version was read; TryGet does not insert the key.
        EXPECT_EQ(parameters.TryGet(L"local_version", version), c.version != nullptr);
        if (c.version) EXPECT_EQ(version, c.version);
        // Wine's installer library is recent: no bootstrap is asked for.
        EXPECT_FALSE(parameters.Has(L"msi_install"));
    }
}

}  // namespace

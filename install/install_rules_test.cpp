/*
 * Table-driven checks of the install decisions. They pin exact-match ui modes, quote stripping at
 * the ends of the command line, the ".exe" position rule, the bootstrap and removal
 * classifications, and the exit status together with its reported-failure flag for each mix of
 * outcome fields. Each table row is traced, so a failing row names itself.
 */
#include "install/install_rules.h"

#include <gtest/gtest.h>

namespace {

TEST(InstallRules, UiLevelFollowsTheExactMode)
{
    EXPECT_EQ(InstallerUiLevel(L"full"), 5);
    EXPECT_EQ(InstallerUiLevel(L"silent"), 2);
    EXPECT_EQ(InstallerUiLevel(L"stealth"), 2);
    // Any spelling other than the exact modes falls to basic (3).
    EXPECT_EQ(InstallerUiLevel(L"Full"), 3);
    EXPECT_EQ(InstallerUiLevel(L"SILENT"), 3);
    EXPECT_EQ(InstallerUiLevel(L""), 3);
}

TEST(InstallRules, PropertyText)
{
    const struct {
        const wchar_t* edition;
        bool reboot;
        const wchar_t* corpflags;
        const wchar_t* cmdLine;
        const wchar_t* expected;
    } cases[] = {
        {L"PRO", false, L"", L"\"A=1 B=2\"", L"ALLUSERS=2 KXEDITION=PRO A=1 B=2"},
        {L"", false, L"", L"", L"ALLUSERS=2"},
        {L"PRO", true, L"7", L"TT=1", L"ALLUSERS=2 KXEDITION=PRO REBOOT=Force CORPFLAGS=7 TT=1"},
        {L"", true, L"", L"", L"ALLUSERS=2 REBOOT=Force"},
        {L"", false, L"", L"\"\"\"A=1\"\"", L"ALLUSERS=2 A=1"},
        {L"", false, L"", L"A=\"x y\"", L"ALLUSERS=2 A=\"x y"},  // only the ends lose their quotes
        {L"", false, L"", L"\"\"", L"ALLUSERS=2 "},
        {L"a b", false, L"c d", L"", L"ALLUSERS=2 KXEDITION=a b CORPFLAGS=c d"},  // values go in unquoted
    };
    for (const auto& c : cases) {
        // The expected text labels each row, so a failure points at its case.
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.expected)));
        EXPECT_EQ(BuildPropertyText(c.edition, c.reboot, c.corpflags, c.cmdLine), c.expected);
    }
}

TEST(InstallRules, ProgramPackagesHaveExeAfterTheFirstCharacter)
{
    EXPECT_TRUE(IsProgramPackage(L"setup.exe"));
    // The extension need not end the name: "a.exe.msi" still counts as a program.
    EXPECT_TRUE(IsProgramPackage(L"a.exe.msi"));
    EXPECT_TRUE(IsProgramPackage(L"x.exe"));
    // Here ".exe" is found at index 0, which the rule rejects.
    EXPECT_FALSE(IsProgramPackage(L".exe"));
    EXPECT_FALSE(IsProgramPackage(L"setup.EXE"));
    EXPECT_FALSE(IsProgramPackage(L"setup.msi"));
    EXPECT_FALSE(IsProgramPackage(L""));
}

TEST(InstallRules, BootstrapAndRemovalResults)
{
    EXPECT_EQ(ClassifyBootstrapExit(0), EBootstrapOutcome::Continue);
    EXPECT_EQ(ClassifyBootstrapExit(1), EBootstrapOutcome::Continue);
    // A bootstrap failure such as 1603 does not stop the install; only cancel and restart codes
    // are told apart.
    EXPECT_EQ(ClassifyBootstrapExit(1603), EBootstrapOutcome::Continue);
    EXPECT_EQ(ClassifyBootstrapExit(1602), EBootstrapOutcome::Cancelled);
    EXPECT_EQ(ClassifyBootstrapExit(1641), EBootstrapOutcome::RestartNeeded);
    EXPECT_EQ(ClassifyBootstrapExit(3010), EBootstrapOutcome::RestartNeeded);

    EXPECT_EQ(ClassifyRemovalResult(0), ERemovalOutcome::Removed);
    // An unknown product (1605) is treated like a successful removal.
    EXPECT_EQ(ClassifyRemovalResult(1605), ERemovalOutcome::Removed);
    EXPECT_EQ(ClassifyRemovalResult(1641), ERemovalOutcome::RemovedRestartNeeded);
    EXPECT_EQ(ClassifyRemovalResult(3010), ERemovalOutcome::RemovedRestartNeeded);
    EXPECT_EQ(ClassifyRemovalResult(1602), ERemovalOutcome::Cancelled);
    EXPECT_EQ(ClassifyRemovalResult(1603), ERemovalOutcome::Failed);
    // Any unlisted code, such as 1618, is a failure.
    EXPECT_EQ(ClassifyRemovalResult(1618), ERemovalOutcome::Failed);
}

TEST(InstallRules, ExitStatus)
{
    const struct {
        const char* name;
        // Fields in order: succeeded, cancelled, installResult, restartPending.
        CInstallOutcome outcome;
        uint32_t status;
        bool reported;
    } cases[] = {
        {"installed", {true, false, 0, false}, 0, false},
        {"installed, removal asked for a restart", {true, false, 0, true}, 3010, false},
        {"program package after a bootstrap restart", {true, false, 0, true}, 3010, false},
        {"installer asked for a restart", {true, false, 3010, false}, 3010, false},
        {"installer started the restart", {true, false, 1641, false}, 3010, false},
        {"installer cancelled, restart pending", {false, false, 1602, true}, 1602, false},
        {"installer failure passes through", {false, false, 1620, false}, 1620, true},
        {"installer failure with a restart pending", {false, false, 1603, true}, 1603, true},
        {"cancelled before the installer", {false, true, 0, false}, 1602, false},
        {"bootstrap cancelled (the step itself succeeds)", {true, true, 0, false}, 1602, false},
        {"failed before the installer", {false, false, 0, false}, 1603, true},
        {"failed before the installer, restart pending", {false, false, 0, true}, 1603, true},
    };
    // Each case checks both the status and whether it is reported; 0, 1602 and 3010 are never
    // reported.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SetupExitStatus(c.outcome), c.status);
        EXPECT_EQ(IsReportedFailure(c.status), c.reported);
    }
}

}  // namespace

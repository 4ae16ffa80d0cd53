/*
 * Tests each start-up rule on dictionaries parsed from text. Each test checks the decision
 * returned and, through Contents, exactly which keys the rule leaves behind. This matters because
 * reads insert missing keys, and those keys show in the "cmdline: " line.
 */
#include "app/startup_rules.h"

#include <gtest/gtest.h>

#include "tests/dictionary_contents.h"

namespace {

// Returned by value, so each case starts from a fresh dictionary.
CDictionary Parsed(const wchar_t* text)
{
    CDictionary parameters;
    parameters.Parse(text);
    return parameters;
}

TEST(StartupRules, CleanupRequestIsExactAndTakesTheKey)
{
    const struct {
        const wchar_t* text;
        ECleanupRequest expected;
    } cases[] = {
        {L"rk=true", ECleanupRequest::Cleanup},      {L"rk=only", ECleanupRequest::CleanupOnly},
        {L"rk=True", ECleanupRequest::None},         {L"rk=ONLY", ECleanupRequest::None},
        {L"rk=", ECleanupRequest::None},             {L"a=1", ECleanupRequest::None},
        {L"rk=\" true\"", ECleanupRequest::Cleanup},  // quoted values are trimmed when parsed
    };
    // Every case, including one without "rk", must end with no "rk" key, since the key is removed
    // whatever was read.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
        CDictionary parameters = Parsed(c.text);
        EXPECT_EQ(TakeCleanupRequest(parameters), c.expected);
        EXPECT_FALSE(parameters.Has(L"rk"));
    }
}

TEST(StartupRules, UiModeIsTakenOut)
{
    CDictionary parameters = Parsed(L"ui=stealth a=1");
    EXPECT_EQ(TakeUiMode(parameters), L"stealth");
    EXPECT_EQ(Contents(parameters), (Pairs{{L"a", L"1"}}));
    // A second take returns the empty text: Get inserts the missing key empty, and it is removed
    // again.
    EXPECT_EQ(TakeUiMode(parameters), L"");
}

TEST(StartupRules, TrackingFollowsCorporateDoTrackingAndUi)
{
    // The after column traces the short-circuit. corpflags is always read first, and cmd_line only
    // when corpflags is empty. do_tracking is read only when neither marks a corporate install, so
    // "corpflags=1" leaves just that one key.
    const struct {
        const wchar_t* text;
        const wchar_t* ui;
        bool tracks;
        Pairs after;  // the keys the reads leave behind
    } cases[] = {
        {L"do_tracking=1", L"full", true, {{L"do_tracking", L"1"}, {L"corpflags", L""}, {L"cmd_line", L""}}},
        {L"do_tracking=0", L"", true, {{L"do_tracking", L"0"}, {L"corpflags", L""}, {L"cmd_line", L""}}},
        {L"do_tracking=", L"full", false, {{L"do_tracking", L""}, {L"corpflags", L""}, {L"cmd_line", L""}}},
        {L"a=1", L"full", false, {{L"a", L"1"}, {L"do_tracking", L""}, {L"corpflags", L""}, {L"cmd_line", L""}}},
        {L"do_tracking=1", L"silent", false, {{L"do_tracking", L"1"}, {L"corpflags", L""}, {L"cmd_line", L""}}},
        {L"do_tracking=1", L"SILENT", true, {{L"do_tracking", L"1"}, {L"corpflags", L""}, {L"cmd_line", L""}}},
        {L"do_tracking=1", L"stealth", true, {{L"do_tracking", L"1"}, {L"corpflags", L""}, {L"cmd_line", L""}}},
        // A corporate install by corpflags reads neither cmd_line nor do_tracking.
        {L"corpflags=1", L"full", false, {{L"corpflags", L"1"}}},
        {L"do_tracking=1 cmd_line=\"TT=1 CORPFLAGS=0\"", L"full", false,
         {{L"do_tracking", L"1"}, {L"corpflags", L""}, {L"cmd_line", L"TT=1 CORPFLAGS=0"}}},
        {L"do_tracking=1 cmd_line=\"corpflags=1\"", L"full", true,
         {{L"do_tracking", L"1"}, {L"corpflags", L""}, {L"cmd_line", L"corpflags=1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text) + L" ui=" + c.ui));
        CDictionary parameters = Parsed(c.text);
        // Only emptiness of do_tracking counts, so "0" tracks. The "CORPFLAGS=" search in cmd_line
        // is case-sensitive, so "corpflags=1" inside it still tracks.
        EXPECT_EQ(ShouldSendTrackingPoint(parameters, c.ui), c.tracks);
        EXPECT_EQ(Contents(parameters), c.after);
    }
}

TEST(StartupRules, MsiBecomesProductInstallOnlyWhenThatIsMissing)
{
    const struct {
        const wchar_t* text;
        Pairs after;
    } cases[] = {
        {L"msi=a.msi", {{L"product_install", L"a.msi"}}},
        {L"msi=", {{L"product_install", L""}}},
        {L"msi=a.msi product_install=b.msi", {{L"msi", L"a.msi"}, {L"product_install", L"b.msi"}}},
        {L"msi=a.msi product_install=", {{L"msi", L"a.msi"}, {L"product_install", L""}}},
        {L"MSI=a.msi", {{L"MSI", L"a.msi"}}},
        {L"a=1", {{L"a", L"1"}}},
    };
    // "MSI=a.msi" stays as it is, since the keys are matched with their case.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
        CDictionary parameters = Parsed(c.text);
        MoveMsiToProductInstall(parameters);
        EXPECT_EQ(Contents(parameters), c.after);
    }
}

TEST(StartupRules, InstallModeIgnoresCase)
{
    const struct {
        const wchar_t* text;
        EInstallMode mode;
    } cases[] = {
        {L"install=local", EInstallMode::Local},    {L"install=LOCAL", EInstallMode::Local},
        {L"install=Cd", EInstallMode::Cd},          {L"install=cd", EInstallMode::Cd},
        {L"install=", EInstallMode::Download},      {L"install=locale", EInstallMode::Download},
        {L"install=loca", EInstallMode::Download},  {L"a=1", EInstallMode::Download},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
        CDictionary parameters = Parsed(c.text);
        EXPECT_EQ(GetInstallMode(parameters), c.mode);
        // The key exists afterwards even when absent, as in "a=1", because the mode is read with
        // Get.
        EXPECT_TRUE(parameters.Has(L"install"));
    }
}

TEST(StartupRules, BootstrapIsChosenForOldOrUnknownInstallers)
{
    const struct {
        const wchar_t* text;
        CVersionNumber version;
        bool nt;
        const wchar_t* msiInstall;  // null: the key is not read
    } cases[] = {
        {L"", CVersionNumber(), true, L"instmsiw.exe"},
        {L"msi_install=C:\\boot\\", CVersionNumber(1, 20, 0, 0), true, L"C:\\boot\\instmsiw.exe"},
        {L"", CVersionNumber(1, 99, 0, 0), false, L"instmsia.exe"},
        {L"", CVersionNumber(2, 0, 0, 0), true, nullptr},
        {L"msi_install=x", CVersionNumber(5, 0, 2600, 0), true, L"x"},
    };
    // A null expectation means TryGet must find no key at all, so for version 2 and above the key
    // is not even created. With version 5.0 a given "x" stays "x".
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text) + L" " + c.version.ToString()));
        CDictionary parameters = Parsed(c.text);
        ChooseInstallerBootstrap(parameters, c.version, c.nt);
        std::wstring value;
        EXPECT_EQ(parameters.TryGet(L"msi_install", value), c.msiInstall != nullptr);
        if (c.msiInstall) EXPECT_EQ(value, c.msiInstall);
    }
}

TEST(StartupRules, BetaProgramsUseTheBetaHostWhenHomeIsEmpty)
{
    // The beta host needs an empty "home" and "BETA" in capitals anywhere in the name; "home= "
    // parses as empty and still gets it. "alt_home" always exists afterwards, empty unless given.
    const struct {
        const wchar_t* text;
        const wchar_t* appName;
        Pairs after;
    } cases[] = {
        {L"", L"KestrilonSetupBETA", {{L"home", L"beta.example"}, {L"alt_home", L""}}},
        {L"home=h", L"KestrilonSetupBETA", {{L"home", L"h"}, {L"alt_home", L""}}},
        {L"home= alt_home=a", L"BETA", {{L"home", L"beta.example"}, {L"alt_home", L"a"}}},
        {L"", L"KestrilonSetupbeta", {{L"home", L""}, {L"alt_home", L""}}},
        {L"", L"KestrilonSetup", {{L"home", L""}, {L"alt_home", L""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text) + L" as " + c.appName));
        CDictionary parameters = Parsed(c.text);
        SettleServiceHost(parameters, c.appName, L"beta.example");
        EXPECT_EQ(Contents(parameters), c.after);
    }
}

}  // namespace

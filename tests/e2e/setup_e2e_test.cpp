// The start-up sequence of the setup executable, observed from outside: its
// debug lines, its message boxes, the registry and the file system.
#include <gtest/gtest.h>

#include <cwchar>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/ansi_text.h"
#include "tests/e2e/setup_run.h"
#include "tests/test_text.h"

namespace {

using Pairs = std::map<std::wstring, std::wstring>;

const wchar_t kCmdlinePrefix[] = L"cmdline: ";
const wchar_t kInstallPrefix[] = L"msi_install =";
const wchar_t kTt[] = L"7571790A0023759580682407821A976F689028607D9308";

// Readable names for parameterised cases.
std::ostream& operator<<(std::ostream& out, ESetupBuild build)
{
    const char* names[] = {"Embedded", "NoArgs", "RkOnly", "RkCapital"};
    return out << names[static_cast<int>(build)];
}

// The pairs of the one "cmdline: " line.
Pairs CmdlinePairs(const DebuggeeResult& result)
{
    Pairs pairs;
    EXPECT_EQ(CountLines(result.debugLines, kCmdlinePrefix, true), 1u);
    const ptrdiff_t at = FindLine(result.debugLines, kCmdlinePrefix, true);
    if (at < 0) return pairs;
    std::wstring error;
    const std::wstring& line = result.debugLines[static_cast<size_t>(at)];
    EXPECT_TRUE(ParseQuotedPairs(line.substr(std::wcslen(kCmdlinePrefix)), pairs, error))
        << Utf8(error) << " in: " << Utf8(line);
    return pairs;
}

// Message boxes other than the one that reports a failed install. Until
// setup can download, download mode ends with that box in the interactive
// modes; the start-up tests look at everything before it.
size_t BoxesBesidesInstallFailure(const DebuggeeResult& result)
{
    size_t count = 0;
    for (const MessageBoxRecord& box : result.boxes)
        if (box.caption != L"Setup Kestrilon!" || box.icon != EBoxIcon::Error) ++count;
    return count;
}

// Nothing of the normal run happened.
void ExpectStoppedBeforeCmdline(const DebuggeeResult& result)
{
    EXPECT_EQ(FindLine(result.debugLines, kCmdlinePrefix, true), -1);
    EXPECT_EQ(ReadTrackingMark(), std::nullopt);
    EXPECT_EQ(FindLine(result.debugLines, kInstallPrefix, true), -1);
    EXPECT_FALSE(ProductKeyExists());
    EXPECT_FALSE(FolderExists(WorkingFolder()));
}

// ---------------------------------------------------------------------------
// "/info": the embedded texts in message boxes, and nothing else.

struct InfoCase {
    ESetupBuild build;
    const wchar_t* arguments;
};

std::ostream& operator<<(std::ostream& out, const InfoCase& c)
{
    return out << c.build << " '" << Utf8(c.arguments) << "'";
}

class InfoSwitch : public SetupRunTest, public ::testing::WithParamInterface<InfoCase> {};

TEST_P(InfoSwitch, ShowsTheEmbeddedTextsAndEnds)
{
    const InfoCase& c = GetParam();
    const DebuggeeResult result = Run(c.build, c.arguments);

    ASSERT_EQ(result.boxes.size(), 2u);
    const MessageBoxRecord& arguments = result.boxes[0];
    EXPECT_EQ(arguments.caption, L"KXSetup Arguments");
    EXPECT_EQ(arguments.icon, EBoxIcon::Information);
    EXPECT_EQ(arguments.buttons, std::vector<std::wstring>{L"OK"});
    const std::optional<std::wstring> embedded = ReadEmbeddedArguments(SetupExecutable(c.build));
    if (c.build == ESetupBuild::Embedded) {
        ASSERT_TRUE(embedded.has_value());
        EXPECT_EQ(arguments.text, *embedded);
        EXPECT_NE(arguments.text.find(L"home="), std::wstring::npos);
        EXPECT_NE(arguments.text.find(L"product=Kestrilon"), std::wstring::npos);
        EXPECT_NE(arguments.text.find(std::wstring(L"cmd_line=\"TT=") + kTt + L" "), std::wstring::npos);
    } else {
        EXPECT_FALSE(embedded.has_value());
        EXPECT_EQ(arguments.text, L"Embedded arguments not found!");
    }

    const MessageBoxRecord& config = result.boxes[1];
    EXPECT_EQ(config.caption, L"EXTCONF");
    EXPECT_EQ(config.icon, EBoxIcon::None);
    EXPECT_EQ(config.buttons, std::vector<std::wstring>{L"OK"});
    EXPECT_EQ(config.text, ToWide(ReadFileBytes(EmbeddedConfigFile(c.build))));

    ExpectStoppedBeforeCmdline(result);
}

INSTANTIATE_TEST_SUITE_P(Builds, InfoSwitch,
                         ::testing::Values(InfoCase{ESetupBuild::Embedded, L"/info"},
                                           InfoCase{ESetupBuild::Embedded, L"home=127.0.0.9 /info"},
                                           InfoCase{ESetupBuild::NoArgs, L"/info"},
                                           InfoCase{ESetupBuild::NoArgs, L"home=127.0.0.9 /info"},
                                           InfoCase{ESetupBuild::NoArgs, L"home=127.0.0.9/info"},
                                           InfoCase{ESetupBuild::RkOnly, L"/info"}));

TEST_F(SetupRunTest, InfoSwitchIsCaseSensitive)
{
    const DebuggeeResult result = Run(ESetupBuild::NoArgs, L"home=127.0.0.9 /INFO");

    EXPECT_EQ(BoxesBesidesInstallFailure(result), 0u);
    EXPECT_EQ(CountLines(result.debugLines, kCmdlinePrefix, true), 1u);
}

// ---------------------------------------------------------------------------
// rk: "only" ends the program after the blocking-process cleanup. The
// cleanup acts only in Windows XP mode, which this prefix does not use; what
// it ends is tested in tests/cleanup/ in a prefix of its own.

struct CleanupCase {
    ESetupBuild build;
    const wchar_t* arguments;
    bool continues;
};

std::ostream& operator<<(std::ostream& out, const CleanupCase& c)
{
    return out << c.build << " '" << Utf8(c.arguments) << "'";
}

class Cleanup : public SetupRunTest, public ::testing::WithParamInterface<CleanupCase> {};

TEST_P(Cleanup, OnlyEndsStartUpThere)
{
    const CleanupCase& c = GetParam();
    const DebuggeeResult result = Run(c.build, c.arguments);

    EXPECT_EQ(BoxesBesidesInstallFailure(result), 0u);
    if (c.continues) {
        const ptrdiff_t cmdline = FindLine(result.debugLines, kCmdlinePrefix, true);
        ASSERT_GE(cmdline, 0);
        EXPECT_TRUE(ProductKeyExists());
        // rk is taken out of the parameters whatever its value.
        EXPECT_EQ(CmdlinePairs(result).count(L"rk"), 0u);
    } else {
        ExpectStoppedBeforeCmdline(result);
        EXPECT_EQ(result.exitCode, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Configurations, Cleanup,
    ::testing::Values(CleanupCase{ESetupBuild::Embedded, L"", true},           // rk="true" in the XML
                      CleanupCase{ESetupBuild::NoArgs, L"home=127.0.0.9 rk=no", true},  // the XML overrides
                      CleanupCase{ESetupBuild::RkOnly, L"home=127.0.0.9 aid=7", false},
                      CleanupCase{ESetupBuild::RkCapital, L"home=127.0.0.9", true}));   // "True" is not "true"

// ---------------------------------------------------------------------------
// Start-up tracking: needs do_tracking, and no corporate install or silent ui.

struct TrackingCase {
    ESetupBuild build;
    const wchar_t* arguments;
    bool tracks;
};

std::ostream& operator<<(std::ostream& out, const TrackingCase& c)
{
    return out << c.build << " '" << Utf8(c.arguments) << "'";
}

class Tracking : public SetupRunTest, public ::testing::WithParamInterface<TrackingCase> {};

TEST_P(Tracking, FollowsDoTrackingCorporateAndUi)
{
    const TrackingCase& c = GetParam();
    const DebuggeeResult result = Run(c.build, c.arguments);

    EXPECT_EQ(BoxesBesidesInstallFailure(result), 0u);
    EXPECT_GE(FindLine(result.debugLines, kCmdlinePrefix, true), 0);
    // Nothing answers on the test build's web site here: a report that was
    // tried leaves the mark of a failed load.
    if (c.tracks) {
        EXPECT_EQ(ReadTrackingMark(), 0u);
    } else {
        EXPECT_EQ(ReadTrackingMark(), std::nullopt);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Parameters, Tracking,
    ::testing::Values(
        TrackingCase{ESetupBuild::Embedded, L"", true},
        TrackingCase{ESetupBuild::Embedded, L"ui=silent corpflags=1", true},  // the command line is not read
        TrackingCase{ESetupBuild::NoArgs, L"home=127.0.0.9", true},                   // do_tracking="1" from the XML
        TrackingCase{ESetupBuild::NoArgs, L"home=127.0.0.9 corpflags=1", false},
        TrackingCase{ESetupBuild::NoArgs, L"home=127.0.0.9 corpflags=", true},
        TrackingCase{ESetupBuild::NoArgs, L"home=127.0.0.9 cmd_line=\"CORPFLAGS=1\"", false},
        TrackingCase{ESetupBuild::NoArgs, L"home=127.0.0.9 cmd_line=\"TT=1 CORPFLAGS=0\"", false},
        TrackingCase{ESetupBuild::NoArgs, L"home=127.0.0.9 cmd_line=\"corpflags=1\"", true},
        TrackingCase{ESetupBuild::NoArgs, L"home=127.0.0.9 ui=silent", false},
        TrackingCase{ESetupBuild::NoArgs, L"home=127.0.0.9 ui=SILENT", true},
        TrackingCase{ESetupBuild::NoArgs, L"home=127.0.0.9 ui=stealth", true},
        TrackingCase{ESetupBuild::RkCapital, L"home=127.0.0.9", false},  // no do_tracking at all
        TrackingCase{ESetupBuild::RkCapital, L"home=127.0.0.9 do_tracking=", false},
        TrackingCase{ESetupBuild::RkCapital, L"home=127.0.0.9 do_tracking=0", true}));

// A "KXWEBHOME" that cannot make a tracking URL: no request, no mark, and a
// debug line that says why. Start-up goes on.
TEST_F(SetupRunTest, TrackingRefusesSitesThatMakeNoUsableUrl)
{
    const struct {
        std::wstring webHome;
        std::wstring line;
    } cases[] = {
        {std::wstring(250, L'h'), L"Tracking skipped: the site and page do not fit a URL of 259 characters"},
        {L"\"127.0.0.10 kxsite:http://127.0.0.11\"", L"Tracking skipped: KXWEBHOME is not a host name"},
        {L"http://127.0.0.10", L"Tracking skipped: not a web address: http://http://127.0.0.10/app/kx-stub.do"},
        {L"user@127.0.0.10", L"Tracking skipped: not a web address: http://user@127.0.0.10/app/kx-stub.do"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8(c.webHome));
        const DebuggeeResult result =
            Run(ESetupBuild::NoArgs, L"home=127.0.0.9 install=local product_install=none.msi ui=stealth KXWEBHOME=" +
                                         c.webHome);
        EXPECT_EQ(CountLines(result.debugLines, c.line), 1u);
        EXPECT_EQ(ReadTrackingMark(), std::nullopt);
        EXPECT_GE(FindLine(result.debugLines, kCmdlinePrefix, true), 0);
    }
}

// ---------------------------------------------------------------------------
// The "cmdline: " line: the parameters as they stand before the install mode
// is settled, every value quoted.

struct CmdlineCase {
    ESetupBuild build;
    const wchar_t* arguments;
    Pairs expected;
};

std::ostream& operator<<(std::ostream& out, const CmdlineCase& c)
{
    return out << c.build << " '" << Utf8(c.arguments) << "'";
}

class CmdlineLine : public SetupRunTest, public ::testing::WithParamInterface<CmdlineCase> {};

TEST_P(CmdlineLine, HoldsExactlyTheParameters)
{
    const CmdlineCase& c = GetParam();
    const DebuggeeResult result = Run(c.build, c.arguments);

    EXPECT_EQ(CmdlinePairs(result), c.expected);
}

const Pairs kEmbeddedPairs = {
    {L"home", KX_UPDATE_HOST},
    {L"product", L"Kestrilon"},
    {L"edition", L"PRO"},
    {L"aid", L"10121"},
    {L"cmd_line", std::wstring(L"TT=") + kTt + L" KXWEBHOME=" + KX_WEB_HOST},
    {L"do_tracking", L"1"},
    {L"corpflags", L""},
};

INSTANTIATE_TEST_SUITE_P(
    Parameters, CmdlineLine,
    ::testing::Values(
        CmdlineCase{ESetupBuild::Embedded, L"", kEmbeddedPairs},
        CmdlineCase{ESetupBuild::Embedded, L"home=other aid=1 install=local", kEmbeddedPairs},
        CmdlineCase{ESetupBuild::NoArgs,
                    L"home=127.0.0.9 aid=7 install=local product_install=p.msi",
                    {{L"home", L"127.0.0.9"},
                     {L"aid", L"7"},
                     {L"install", L"local"},
                     {L"product_install", L"p.msi"},
                     {L"do_tracking", L"1"},
                     {L"corpflags", L""},
                     {L"cmd_line", L""}}},
        // msi is renamed only after the line; rk and ui are gone before it;
        // a quote inside a value comes out escaped.
        CmdlineCase{ESetupBuild::NoArgs,
                    L"msi=a.msi rk=x ui=y say='a \"b\" c'",
                    {{L"msi", L"a.msi"},
                     {L"say", L"a \"b\" c"},
                     {L"do_tracking", L"1"},
                     {L"corpflags", L""},
                     {L"cmd_line", L""}}},
        // A corporate install by corpflags reads neither cmd_line nor do_tracking.
        CmdlineCase{ESetupBuild::NoArgs, L"corpflags=1", {{L"corpflags", L"1"}, {L"do_tracking", L"1"}}},
        CmdlineCase{ESetupBuild::RkCapital, L"home=127.0.0.9 corpflags=1", {{L"home", L"127.0.0.9"}, {L"corpflags", L"1"}}}));

// ---------------------------------------------------------------------------
// Install mode: local skips the download phase and uses the executable's
// folder; CD and download mode run the download phase, and only download
// mode makes the working folder in the temporary folder.

enum class EMode { Download, Local, Cd };

struct ModeCase {
    const wchar_t* arguments;
    EMode mode;
    const wchar_t* package;  // local mode: the package name Install hands over
};

std::ostream& operator<<(std::ostream& out, const ModeCase& c)
{
    return out << "'" << Utf8(c.arguments) << "'";
}

class InstallMode : public SetupRunTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(InstallMode, DecidesTheDownloadPhaseAndTheWorkingFolder)
{
    const ModeCase& c = GetParam();
    const DebuggeeResult result = Run(ESetupBuild::NoArgs, c.arguments);

    EXPECT_EQ(FolderExists(WorkingFolder()), c.mode == EMode::Download);
    if (c.mode == EMode::Local) {
        const ptrdiff_t installing = FindLine(result.debugLines, L"Installing: ");
        ASSERT_GE(installing, 0);
        ASSERT_LT(static_cast<size_t>(installing) + 1, result.debugLines.size());
        EXPECT_EQ(result.debugLines[static_cast<size_t>(installing) + 1], c.package);
        EXPECT_GT(installing, FindLine(result.debugLines, kCmdlinePrefix, true));
    } else {
        // The download phase ran (and, until setup can download, failed).
        EXPECT_EQ(FindLine(result.debugLines, kInstallPrefix), -1);
        ASSERT_EQ(result.boxes.size(), 1u);
        EXPECT_EQ(result.boxes[0].caption, L"Setup Kestrilon!");
        EXPECT_EQ(result.boxes[0].icon, EBoxIcon::Error);
        EXPECT_EQ(result.exitCode, 1603u);
    }
}

INSTANTIATE_TEST_SUITE_P(Parameters, InstallMode,
                         ::testing::Values(ModeCase{L"home=127.0.0.9", EMode::Download, nullptr},
                                           ModeCase{L"home=127.0.0.9 install=other", EMode::Download, nullptr},
                                           ModeCase{L"home=127.0.0.9 install=", EMode::Download, nullptr},
                                           ModeCase{L"home=127.0.0.9 install=LOCAL product_install=p.msi", EMode::Local, L"p.msi"},
                                           ModeCase{L"home=127.0.0.9 install=local msi=a.msi", EMode::Local, L"a.msi"},
                                           ModeCase{L"home=127.0.0.9 install=Cd", EMode::Cd, nullptr}));

TEST_F(SetupRunTest, DownloadModeUsesAWorkingFolderThatAlreadyExists)
{
    ASSERT_TRUE(CreateDirectoryW(WorkingFolder().c_str(), nullptr));

    const DebuggeeResult result = Run(ESetupBuild::NoArgs, L"home=127.0.0.9");

    EXPECT_TRUE(FolderExists(WorkingFolder()));
    EXPECT_EQ(BoxesBesidesInstallFailure(result), 0u);
}

// A temporary folder the system cannot report leaves the package folder
// empty: no "Kestrilon!" appears relative to the current folder.
TEST_F(SetupRunTest, UnusableTemporaryFolderMakesNoFolderHere)
{
    const std::wstring longFolder = L"C:\\" + std::wstring(300, L'x');
    wchar_t saved[32768];
    const DWORD savedLength = GetEnvironmentVariableW(L"TMP", saved, ARRAYSIZE(saved));
    ASSERT_TRUE(SetEnvironmentVariableW(L"TMP", longFolder.c_str()));
    const DebuggeeResult result = Run(ESetupBuild::NoArgs, L"home=127.0.0.9 ui=silent");
    SetEnvironmentVariableW(L"TMP", savedLength ? saved : nullptr);

    EXPECT_FALSE(FolderExists(m_folder + L"Kestrilon!"));
    EXPECT_FALSE(FolderExists(WorkingFolder()));
    EXPECT_GE(FindLine(result.debugLines, kCmdlinePrefix, true), 0);
    // Nothing is downloaded into the current folder either.
    EXPECT_EQ(CountLines(result.debugLines, L"Setup failed: Setup has no folder to download the package to."), 1u);
    EXPECT_EQ(FindLine(result.debugLines, L"setup send ", true), -1);
    EXPECT_EQ(result.exitCode, 1603u);
}

// ---------------------------------------------------------------------------
// Registry: "Home" and "AID" when not empty, "EXTCONF" always; the beta host
// for executables named with "BETA".

struct RegistryCase {
    ESetupBuild build;
    const wchar_t* fileName;  // empty: the build's own name
    const wchar_t* arguments;
    const wchar_t* home;  // null: no "Home" value
    const wchar_t* aid;   // null: no "AID" value
};

std::ostream& operator<<(std::ostream& out, const RegistryCase& c)
{
    return out << c.build << " as '" << Utf8(c.fileName) << "' '" << Utf8(c.arguments) << "'";
}

class ProductRegistry : public SetupRunTest, public ::testing::WithParamInterface<RegistryCase> {};

void ExpectTextValue(const wchar_t* name, const wchar_t* expected)
{
    SCOPED_TRACE(Utf8(name));
    const std::optional<RegistryValue> value = ReadProductValue(name);
    if (!expected) {
        EXPECT_FALSE(value.has_value());
        return;
    }
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(RegistryText(*value), expected);
}

TEST_P(ProductRegistry, RecordsHomeAidAndConfiguration)
{
    const RegistryCase& c = GetParam();
    const DebuggeeResult result = Run(c.build, c.arguments, c.fileName);

    EXPECT_EQ(BoxesBesidesInstallFailure(result), 0u);
    ExpectTextValue(L"Home", c.home);
    ExpectTextValue(L"AID", c.aid);
    const std::optional<RegistryValue> config = ReadProductValue(L"EXTCONF");
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->type, static_cast<DWORD>(REG_BINARY));
    EXPECT_TRUE(config->bytes == ReadFileBytes(EmbeddedConfigFile(c.build)));
}

INSTANTIATE_TEST_SUITE_P(
    Parameters, ProductRegistry,
    ::testing::Values(
        RegistryCase{ESetupBuild::Embedded, L"", L"", KX_UPDATE_HOST, L"10121"},
        RegistryCase{ESetupBuild::NoArgs, L"", L"home=127.0.0.9 aid=7", L"127.0.0.9", L"7"},
        RegistryCase{ESetupBuild::NoArgs, L"", L"product=x", nullptr, nullptr},
        RegistryCase{ESetupBuild::NoArgs, L"", L"home= aid=", nullptr, nullptr},
        RegistryCase{ESetupBuild::NoArgs, L"KestrilonSetupBETA.exe", L"", KX_BETA_HOST, nullptr},
        RegistryCase{ESetupBuild::NoArgs, L"KestrilonSetupBETA.exe", L"home=127.0.0.9 aid=3", L"127.0.0.9", L"3"},
        RegistryCase{ESetupBuild::NoArgs, L"KestrilonSetupbeta.exe", L"", nullptr, nullptr},
        RegistryCase{ESetupBuild::Embedded, L"KestrilonSetupBETA.exe", L"", KX_UPDATE_HOST, L"10121"}));

}  // namespace

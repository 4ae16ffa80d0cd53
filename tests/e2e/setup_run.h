#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/harness/debuggee.h"

// The setup executables under test.
enum class ESetupBuild {
    Embedded,   // KestrilonSetup.exe: embedded argument text
    NoArgs,     // KestrilonSetupNoArgs.exe: reads its command line
    RkOnly,     // test variant of NoArgs: configuration rk="only", do_tracking="1"
    RkCapital,  // test variant of NoArgs: configuration rk="True", no do_tracking
};

// Windows path of a build's executable and of the XML it embeds as EXTCONF.
std::wstring SetupExecutable(ESetupBuild build);
std::wstring EmbeddedConfigFile(ESetupBuild build);

// Whole contents of a file; fails the test when it cannot be read.
std::string ReadFileBytes(const std::wstring& path);

// The SETUPARGS text of an executable, read from its resources here, or
// nothing when it has none.
std::optional<std::wstring> ReadEmbeddedArguments(const std::wstring& executable);

// The product key "Software\VARN\Kestrilon" under HKEY_LOCAL_MACHINE.
struct RegistryValue {
    DWORD type = REG_NONE;
    std::string bytes;
};
bool ProductKeyExists();
std::optional<RegistryValue> ReadMachineValue(const wchar_t* subKey, const wchar_t* name);
std::optional<RegistryValue> ReadProductValue(const wchar_t* name);
// The tracking mark of a point under "Software\VARN\Kestrilon\Tracking",
// which must be a REG_DWORD; nothing when there is none.
inline constexpr wchar_t kTrackingKey[] = L"Software\\VARN\\Kestrilon\\Tracking";
std::optional<DWORD> ReadTrackingMark(const wchar_t* name = L"stub_installer_tps");
// REG_SZ data as text, without its terminating NUL.
std::wstring RegistryText(const RegistryValue& value);
LONG DeleteProductKey();

// The working folder of download mode: the temporary folder + "Kestrilon!".
std::wstring WorkingFolder();
bool FolderExists(const std::wstring& path);
// The setup log's default place: the temporary folder + "KestrilonSetup.log".
std::wstring DefaultLogFile();
// A failure box's text: the reason, then the line naming the log file.
std::wstring WithLogLine(const std::wstring& reason, const std::wstring& logFile = DefaultLogFile());

// Parses the text after "cmdline: ": key="value" pairs with \" for a quote,
// separated by exactly one space. Anything else, or a repeated key, is an error.
bool ParseQuotedPairs(const std::wstring& text, std::map<std::wstring, std::wstring>& pairs, std::wstring& error);

// Lines equal to text, or starting with it when prefix is set.
size_t CountLines(const std::vector<std::wstring>& lines, const std::wstring& text, bool prefix = false);
// Index of the first such line, or -1.
ptrdiff_t FindLine(const std::vector<std::wstring>& lines, const std::wstring& text, bool prefix = false);

// Each test gets a clean machine: no product key, no working folder, and a
// folder of its own that receives the copy of the executable it runs.
class SetupRunTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Copies the build into the test's folder as fileName (default: the
    // build's own name), runs it with the arguments as its command line and
    // answers its message boxes. Fails the test if it does not end by itself.
    DebuggeeResult Run(ESetupBuild build, const std::wstring& arguments, const std::wstring& fileName = L"");

    // The test's own folder, with a trailing backslash.
    std::wstring m_folder;
    // Which button answers the program's message boxes; null: OK (or Cancel, or No).
    CMessageBoxWatcher::ButtonChooser m_chooseButton;
    // A run longer than this is a hung program: it is ended and the test fails.
    DWORD m_runTimeoutMs = 60000;
};

/*
 * Prepares and runs end-to-end setup runs and reads back what they leave behind. SetUp deletes the
 * product key under HKEY_LOCAL_MACHINE and the working folder, then creates a fresh folder for the
 * test under the temporary folder. Run copies the chosen build into that folder, starts it through
 * RunDebuggee with message boxes answered, and hands back the recorded result. The remaining
 * helpers read registry values, resources and files, and match captured debug lines. TearDown
 * removes the key and both folders again, so every test starts from the same machine state.
 */
#include "tests/e2e/setup_run.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "framework/unique_handle.h"
#include "tests/harness/host_path.h"
#include "tests/read_file.h"

namespace {

// Deleted with its whole subtree before and after each test.
constexpr wchar_t kProductKey[] = L"Software\\VARN\\Kestrilon";

// Lets UniqueHandle release a module loaded as a data file with FreeLibrary.
struct ModuleTraits {
    using Handle = HMODULE;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle module) { FreeLibrary(module); }
};

// Deletes depth-first, and a missing key counts as success. Index 0 is enumerated every time
// because each deletion shifts the remaining subkeys down, so the loop ends when none are left.
LONG DeleteKeyTree(HKEY parent, const std::wstring& name)
{
    UniqueRegKey key;
    LONG result = RegOpenKeyExW(parent, name.c_str(), 0, KEY_READ | DELETE, key.Put());
    if (result == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (result != ERROR_SUCCESS) return result;
    for (;;) {
        // 256 characters hold the registry's longest key name of 255 plus its NUL.
        wchar_t child[256] = {};
        DWORD length = 256;
        result = RegEnumKeyExW(key.Get(), 0, child, &length, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS) break;
        if (result != ERROR_SUCCESS) return result;
        result = DeleteKeyTree(key.Get(), child);
        if (result != ERROR_SUCCESS) return result;
    }
    // The open handle is closed before the key itself is deleted.
    key.Reset();
    return RegDeleteKeyW(parent, name.c_str());
}

// Appends a trailing backslash when missing, so callers can concatenate names directly.
std::wstring TempFolder()
{
    wchar_t buffer[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, buffer);
    std::wstring folder = buffer;
    if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    return folder;
}

// Errors are ignored, so a missing path is not a failure. SetUp checks the working folder's
// absence separately.
void RemoveTree(const std::wstring& path)
{
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(path), ignored);
}

// With no backslash, npos + 1 wraps to 0 and the whole path is returned.
std::wstring FileName(const std::wstring& path)
{
    return path.substr(path.find_last_of(L'\\') + 1);
}

bool LineMatches(const std::wstring& line, const std::wstring& text, bool prefix)
{
    return prefix ? line.rfind(text, 0) == 0 : line == text;
}

}  // namespace

// Converts the path given by the build macro for the chosen build. A value outside the enum gives
// an empty string.
std::wstring SetupExecutable(ESetupBuild build)
{
    switch (build) {
    case ESetupBuild::Embedded: return HostPathToWindows(KX_SETUP_EXE);
    case ESetupBuild::NoArgs: return HostPathToWindows(KX_SETUP_NOARGS_EXE);
    case ESetupBuild::RkOnly: return HostPathToWindows(KX_SETUP_RKONLY_EXE);
    case ESetupBuild::RkCapital: return HostPathToWindows(KX_SETUP_RKCAPITAL_EXE);
    }
    return std::wstring();
}

// NoArgs embeds the same XML as Embedded. Only the two test variants differ.
std::wstring EmbeddedConfigFile(ESetupBuild build)
{
    switch (build) {
    case ESetupBuild::Embedded:
    case ESetupBuild::NoArgs: return HostPathToWindows(KX_EXTCONF_XML);
    case ESetupBuild::RkOnly: return HostPathToWindows(KX_RKONLY_XML);
    case ESetupBuild::RkCapital: return HostPathToWindows(KX_RKCAPITAL_XML);
    }
    return std::wstring();
}

// A failed read records a non-fatal failure and returns an empty string, so the caller continues.
std::string ReadFileBytes(const std::wstring& path)
{
    const std::optional<std::string> bytes = ReadSharedFile(path);
    if (!bytes) ADD_FAILURE() << "cannot open the file, error " << GetLastError();
    return bytes.value_or(std::string());
}

// Loading as a data file maps the resources without running any code. The string resource's size
// is in bytes, so dividing by sizeof(wchar_t) gives characters, and the text is cut at its first
// NUL.
std::optional<std::wstring> ReadEmbeddedArguments(const std::wstring& executable)
{
    const UniqueHandle<ModuleTraits> module(LoadLibraryExW(executable.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    if (!module) {
        ADD_FAILURE() << "cannot load the executable's resources, error " << GetLastError();
        return std::nullopt;
    }
    HRSRC found =
        FindResourceExW(module.Get(), RT_STRING, L"SETUPARGS", MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (!found) return std::nullopt;
    const auto* data = static_cast<const wchar_t*>(LockResource(LoadResource(module.Get(), found)));
    std::wstring text(data, SizeofResource(module.Get(), found) / sizeof(wchar_t));
    return text.substr(0, text.find(L'\0'));
}

bool ProductKeyExists()
{
    UniqueRegKey key;
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_READ, key.Put()) == ERROR_SUCCESS;
}

std::optional<RegistryValue> ReadProductValue(const wchar_t* name)
{
    return ReadMachineValue(kProductKey, name);
}

// A wrong type or size fails the test but still yields a value. Copying at most sizeof(DWORD)
// bytes leaves the rest of `mark` zero when the data is shorter.
std::optional<DWORD> ReadTrackingMark(const wchar_t* name)
{
    const std::optional<RegistryValue> value = ReadMachineValue(kTrackingKey, name);
    if (!value) return std::nullopt;
    EXPECT_EQ(value->type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(value->bytes.size(), sizeof(DWORD));
    DWORD mark = 0;
    std::memcpy(&mark, value->bytes.data(), std::min(value->bytes.size(), sizeof mark));
    return mark;
}

// Queries twice: first for the size, then for the data. The second resize keeps only the bytes
// actually returned. A missing key or value gives nothing.
std::optional<RegistryValue> ReadMachineValue(const wchar_t* subKey, const wchar_t* name)
{
    UniqueRegKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, KEY_READ, key.Put()) != ERROR_SUCCESS) return std::nullopt;
    RegistryValue value;
    DWORD size = 0;
    if (RegQueryValueExW(key.Get(), name, nullptr, &value.type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    value.bytes.resize(size);
    if (RegQueryValueExW(key.Get(), name, nullptr, &value.type, reinterpret_cast<BYTE*>(value.bytes.data()), &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    value.bytes.resize(size);
    return value;
}

// Reads the bytes as UTF-16, where the division drops an odd trailing byte, then strips every
// trailing NUL.
std::wstring RegistryText(const RegistryValue& value)
{
    std::wstring text(reinterpret_cast<const wchar_t*>(value.bytes.data()), value.bytes.size() / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return text;
}

LONG DeleteProductKey()
{
    return DeleteKeyTree(HKEY_LOCAL_MACHINE, kProductKey);
}

std::wstring WorkingFolder()
{
    return TempFolder() + L"Kestrilon!";
}

std::wstring DefaultLogFile() { return TempFolder() + L"KestrilonSetup.log"; }

// For example, the reason "Installation package was not found." and the file a.log give
// "Installation package was not found.\nDetails are in a.log."
std::wstring WithLogLine(const std::wstring& reason, const std::wstring& logFile)
{
    return reason + L"\nDetails are in " + logFile + L".";
}

bool FolderExists(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The key is everything from `at` up to =". A backslash-quote adds a quote, and any other
// backslash is kept. For example, a="x\"y" b="z" gives a → x"y and b → z. Empty text succeeds with
// no pairs.
bool ParseQuotedPairs(const std::wstring& text, std::map<std::wstring, std::wstring>& pairs, std::wstring& error)
{
    size_t at = 0;
    while (at < text.size()) {
        const size_t equals = text.find(L"=\"", at);
        if (equals == std::wstring::npos) {
            error = L"no key=\" at " + std::to_wstring(at);
            return false;
        }
        const std::wstring key = text.substr(at, equals - at);
        std::wstring value;
        size_t cursor = equals + 2;
        for (;; ++cursor) {
            if (cursor >= text.size()) {
                error = L"unterminated value of " + key;
                return false;
            }
            if (text[cursor] == L'"') break;
            if (text[cursor] == L'\\' && cursor + 1 < text.size() && text[cursor + 1] == L'"') ++cursor;
            value += text[cursor];
        }
        if (!pairs.emplace(key, value).second) {
            error = L"repeated key " + key;
            return false;
        }
        at = cursor + 1;
        if (at == text.size()) break;
        // After a value, the text must end or continue with exactly one space followed by a
        // non-space, so a trailing or doubled space is an error.
        if (text[at] != L' ' || at + 1 == text.size() || text[at + 1] == L' ') {
            error = L"pairs not separated by one space at " + std::to_wstring(at);
            return false;
        }
        ++at;
    }
    return true;
}

size_t CountLines(const std::vector<std::wstring>& lines, const std::wstring& text, bool prefix)
{
    size_t count = 0;
    for (const std::wstring& line : lines) count += LineMatches(line, text, prefix) ? 1 : 0;
    return count;
}

ptrdiff_t FindLine(const std::vector<std::wstring>& lines, const std::wstring& text, bool prefix)
{
    for (size_t i = 0; i < lines.size(); ++i)
        if (LineMatches(lines[i], text, prefix)) return static_cast<ptrdiff_t>(i);
    return -1;
}

// The assertions stop the test before any run if the key or the working folder cannot be cleared.
void SetupRunTest::SetUp()
{
    ASSERT_EQ(DeleteProductKey(), ERROR_SUCCESS);
    RemoveTree(WorkingFolder());
    ASSERT_FALSE(FolderExists(WorkingFolder()));

    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // A process-wide counter, so every SetUp gets a new number. With the process id and the test
    // name, each test's folder is unique, even when tests repeat.
    static unsigned serial = 0;
    m_folder = TempFolder() + L"kx-e2e-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++serial) +
               L"-" + std::wstring(test->name(), test->name() + std::strlen(test->name()));
    // A '/' in the name, as gtest gives parameterised tests, would otherwise create a subfolder.
    for (wchar_t& c : m_folder)
        if (c == L'/') c = L'_';
    m_folder += L'\\';
    // CreateDirectoryW fails on an existing folder, so any leftover must be removed first.
    RemoveTree(m_folder);
    ASSERT_TRUE(CreateDirectoryW(m_folder.c_str(), nullptr)) << "error " << GetLastError();
}

// EXPECT rather than ASSERT, so the folders are still removed if the key deletion fails.
void SetupRunTest::TearDown()
{
    EXPECT_EQ(DeleteProductKey(), ERROR_SUCCESS);
    RemoveTree(WorkingFolder());
    RemoveTree(m_folder);
}

// The copy overwrites any earlier copy of the same name. The path is quoted in the command line in
// case it contains spaces. A failed copy returns an empty result without starting anything.
DebuggeeResult SetupRunTest::Run(ESetupBuild build, const std::wstring& arguments, const std::wstring& fileName)
{
    const std::wstring source = SetupExecutable(build);
    const std::wstring copy = m_folder + (fileName.empty() ? FileName(source) : fileName);
    if (!CopyFileW(source.c_str(), copy.c_str(), FALSE)) {
        ADD_FAILURE() << "cannot copy the executable, error " << GetLastError();
        return DebuggeeResult();
    }

    DebuggeeOptions options;
    options.workingFolder = m_folder;
    options.timeoutMs = m_runTimeoutMs;
    options.closeMessageBoxes = true;
    options.chooseButton = m_chooseButton;
    std::wstring commandLine = L"\"" + copy + L"\"";
    if (!arguments.empty()) commandLine += L" " + arguments;
    DebuggeeResult result = RunDebuggee(commandLine, options);
    // Non-fatal checks, so the caller still receives and can inspect the result.
    EXPECT_TRUE(result.started) << "error " << result.startError;
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.unhandledException, 0u);
    return result;
}

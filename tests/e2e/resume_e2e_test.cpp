// A setup killed outright in the middle of its package download (the
// process terminated, no chance to stop politely) and run again: the second
// run asks the server only for what the first one recorded as missing, with
// If-Range, and installs a file identical to the served one; a file changed
// on the server in between, or a state file that does not parse, starts
// over. The package comes from the paced fault server run_service_e2e.sh
// starts for these tests, whose log tells what each run asked for.
#include <windows.h>

#include <msi.h>

#include <gtest/gtest.h>

#include <tlhelp32.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/unique_handle.h"
#include "tests/e2e/setup_run.h"
#include "tests/packages/test_packages.h"
#include "tests/test_text.h"

namespace {

using namespace kx_test_packages;

constexpr UINT kKilledExitCode = 9;

// The whole file, or nothing when it cannot be read now (the setup may be
// replacing it at that moment).
std::optional<std::string> TryReadFile(const std::wstring& path)
{
    const UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, 0, nullptr));
    if (!file) return std::nullopt;
    std::string bytes;
    char block[4096];
    DWORD read = 0;
    while (ReadFile(file.Get(), block, sizeof block, &read, nullptr) && read != 0) bytes.append(block, read);
    return bytes;
}

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void RemoveTree(const std::wstring& path)
{
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(path), ignored);
}

// "0 2000000" after "range ": false for anything else.
bool ParseRangeLine(const std::string& text, uint64_t& start, uint64_t& end)
{
    const size_t blank = text.find(' ');
    if (blank == std::string::npos || blank == 0 || blank + 1 == text.size()) return false;
    try {
        start = std::stoull(text.substr(0, blank));
        end = std::stoull(text.substr(blank + 1));
        return true;
    } catch (...) {
        return false;
    }
}

// The "range START END" lines of a state file.
std::vector<std::pair<uint64_t, uint64_t>> StateRanges(const std::string& text)
{
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        uint64_t start = 0;
        uint64_t stop = 0;
        if (line.rfind("range ", 0) == 0 && ParseRangeLine(line.substr(6), start, stop)) ranges.emplace_back(start, stop);
        at = end + 1;
    }
    return ranges;
}

uint64_t Bytes(const std::vector<std::pair<uint64_t, uint64_t>>& ranges)
{
    uint64_t total = 0;
    for (const auto& range : ranges) total += range.second - range.first;
    return total;
}

// Ends every process of that file name outright; true when there was one.
bool KillProgramsNamed(const std::wstring& fileName)
{
    const UniqueKernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    bool killed = false;
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more; more = Process32NextW(snapshot.Get(), &entry)) {
        if (lstrcmpiW(entry.szExeFile, fileName.c_str()) != 0) continue;
        const UniqueKernelHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID));
        if (process && TerminateProcess(process.Get(), kKilledExitCode)) {
            WaitForSingleObject(process.Get(), 10000);
            killed = true;
        }
    }
    return killed;
}

// One request line of the fault server's log: its key=value fields.
using ServedRequest = std::map<std::string, std::string>;

ServedRequest ParseLogLine(const std::string& line)
{
    ServedRequest fields;
    for (size_t at = 0; at < line.size();) {
        size_t end = line.find(' ', at);
        if (end == std::string::npos) end = line.size();
        const std::string pair = line.substr(at, end - at);
        const size_t equals = pair.find('=');
        if (equals != std::string::npos) fields[pair.substr(0, equals)] = pair.substr(equals + 1);
        at = end + 1;
    }
    return fields;
}

uint64_t Number(const ServedRequest& request, const char* key)
{
    const auto found = request.find(key);
    return found == request.end() ? UINT64_MAX : std::stoull(found->second);
}

std::string Field(const ServedRequest& request, const char* key)
{
    const auto found = request.find(key);
    return found == request.end() ? std::string() : found->second;
}

class ServiceRunResumeTest : public SetupRunTest {
protected:
    void SetUp() override
    {
        SetupRunTest::SetUp();
        MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
        RemoveProduct();
        m_rules = EnvironmentVariable(L"KX_SERVICE_RULES").value_or(L"");
        m_serverLog = EnvironmentVariable(L"KX_RESUME_LOG").value_or(L"");
        const std::wstring root = EnvironmentVariable(L"KX_RESUME_ROOT").value_or(L"");
        const std::wstring url = EnvironmentVariable(L"KX_RESUME_URL").value_or(L"");
        const std::wstring package = EnvironmentVariable(L"KX_CRAWL_PACKAGE").value_or(L"");
        ASSERT_FALSE(m_rules.empty() || m_serverLog.empty() || root.empty() || url.empty() || package.empty())
            << "run by run_service_e2e.sh";
        // The package in a folder of this test's own under the server's root.
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string name = test->name();
        m_caseFolder = root + L"\\" + std::wstring(name.begin(), name.end());
        RemoveTree(m_caseFolder);
        ASSERT_TRUE(CreateDirectoryW(m_caseFolder.c_str(), nullptr)) << GetLastError();
        m_served = m_caseFolder + L"\\" + kKx5001File;
        ASSERT_TRUE(CopyFileW(package.c_str(), m_served.c_str(), FALSE));
        m_servedBytes = ReadFileBytes(m_served);
        m_path = "/" + name + "/" + Utf8(kKx5001File);
        const std::wstring body = L"version=5.0.0.1 product_install=" + url + L"/" +
                                  std::wstring(name.begin(), name.end()) + L"/" + kKx5001File;
        Reply(L"[{\"prefix\": \"/\", \"body\": \"" + body + L"\"}]");
        m_downloaded = WorkingFolder() + L"\\" + kKx5001File;
        m_partial = m_downloaded + L".part";
        m_state = m_partial + L".state";
    }

    void TearDown() override
    {
        Reply(L"[]");
        RemoveProduct();
        // Only the folder this test made under the server's root.
        const std::wstring root = EnvironmentVariable(L"KX_RESUME_ROOT").value_or(L"");
        if (!root.empty() && m_caseFolder.size() > root.size() + 1 && m_caseFolder.rfind(root + L"\\", 0) == 0)
            RemoveTree(m_caseFolder);
        SetupRunTest::TearDown();
    }

    static void RemoveProduct()
    {
        const UINT result =
            MsiConfigureProductExW(kKx5001ProductCode, INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT, kForcedRemoval);
        EXPECT_TRUE(result == ERROR_SUCCESS || result == ERROR_UNKNOWN_PRODUCT) << result;
    }

    static bool Installed()
    {
        wchar_t value[64] = {};
        DWORD length = ARRAYSIZE(value);
        return MsiGetProductInfoW(kKx5001ProductCode, L"VersionString", value, &length) == ERROR_SUCCESS &&
               std::wstring(value, length) == kKx5001Version;
    }

    void Reply(const std::wstring& rulesJson)
    {
        const UniqueFileHandle file(CreateFileW(m_rules.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        ASSERT_TRUE(file);
        const std::string bytes = Utf8(rulesJson);
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    }

    // Runs the setup and kills it once its state file records at least a
    // quarter of the package (and not all of it); the ranges recorded then.
    std::vector<std::pair<uint64_t, uint64_t>> RunAndKill()
    {
        const uint64_t size = m_servedBytes.size();
        std::atomic<bool> done{false};
        std::atomic<bool> killed{false};
        std::thread killer([&] {
            while (!done) {
                const std::optional<std::string> state = TryReadFile(m_state);
                const uint64_t held = state ? Bytes(StateRanges(*state)) : 0;
                if (held >= size / 4 && held < size) {
                    const std::wstring executable = SetupExecutable(ESetupBuild::NoArgs);
                    killed = KillProgramsNamed(executable.substr(executable.find_last_of(L"\\/") + 1));
                    return;
                }
                Sleep(20);
            }
        });
        const DebuggeeResult result = Run(ESetupBuild::NoArgs, L"home=127.0.0.2 ui=silent");
        done = true;
        killer.join();
        EXPECT_TRUE(killed) << "the setup ended before it could be killed";
        EXPECT_EQ(result.exitCode, kKilledExitCode);
        // Nothing stands under the final name; what was written stays.
        EXPECT_FALSE(FileExists(m_downloaded));
        EXPECT_TRUE(FileExists(m_partial));
        EXPECT_FALSE(Installed());
        const std::optional<std::string> state = TryReadFile(m_state);
        EXPECT_TRUE(state.has_value());
        return StateRanges(state.value_or(std::string()));
    }

    // Runs the setup to its end: it installs the package it downloaded,
    // identical to the served one, and leaves nothing to resume.
    void RunToTheEnd()
    {
        const DebuggeeResult result = Run(ESetupBuild::NoArgs, L"home=127.0.0.2 ui=silent");
        EXPECT_EQ(result.exitCode, 0u);
        EXPECT_TRUE(Installed());
        const std::optional<std::string> downloaded = TryReadFile(m_downloaded);
        ASSERT_TRUE(downloaded.has_value());
        EXPECT_TRUE(*downloaded == m_servedBytes) << "the installed package differs from the served one";
        EXPECT_FALSE(FileExists(m_partial));
        EXPECT_FALSE(FileExists(m_state));
    }

    // Lines in the server's log now; the requests after such a mark.
    size_t LogMark() { return ReadFileBytes(m_serverLog).size(); }
    std::vector<ServedRequest> RequestsSince(size_t mark)
    {
        const std::string log = ReadFileBytes(m_serverLog).substr(mark);
        std::vector<ServedRequest> requests;
        for (size_t at = 0; at < log.size();) {
            size_t end = log.find('\n', at);
            if (end == std::string::npos) end = log.size();
            ServedRequest request = ParseLogLine(log.substr(at, end - at));
            if (Field(request, "path") == m_path) requests.push_back(std::move(request));
            at = end + 1;
        }
        return requests;
    }

    std::wstring m_rules;
    std::wstring m_serverLog;
    std::wstring m_caseFolder;
    std::wstring m_served;
    std::string m_servedBytes;
    std::string m_path;  // the package's path on the server
    std::wstring m_downloaded;
    std::wstring m_partial;
    std::wstring m_state;
};

// The second run asks exactly for the bytes the state file does not hold,
// each range with If-Range and answered with a part, and installs.
TEST_F(ServiceRunResumeTest, KilledSetupAsksOnlyForTheMissingRanges)
{
    const auto held = RunAndKill();
    ASSERT_FALSE(held.empty());
    const uint64_t size = m_servedBytes.size();
    const size_t mark = LogMark();

    RunToTheEnd();

    const std::vector<ServedRequest> requests = RequestsSince(mark);
    ASSERT_FALSE(requests.empty());
    uint64_t fetched = 0;
    for (const ServedRequest& request : requests) {
        SCOPED_TRACE(Field(request, "range"));
        EXPECT_EQ(Field(request, "status"), "206");
        EXPECT_NE(Field(request, "if_range"), "-");
        EXPECT_EQ(Field(request, "range").rfind("bytes=", 0), 0u);
        const uint64_t first = Number(request, "first");
        const uint64_t bytes = Number(request, "bytes");
        // No byte the first run recorded is asked for again.
        for (const auto& range : held) EXPECT_TRUE(first + bytes <= range.first || first >= range.second);
        fetched += bytes;
    }
    // The first request starts at the first byte missing.
    const uint64_t firstMissing = held.front().first == 0 ? held.front().second : 0;
    EXPECT_EQ(Number(requests.front(), "first"), firstMissing);
    EXPECT_EQ(fetched, size - Bytes(held)) << "held " << Bytes(held) << " of " << size;
}

// The file changed on the server since the first run (a new ETag and
// Last-Modified): If-Range gets the whole file, and the setup starts over.
TEST_F(ServiceRunResumeTest, FileChangedOnTheServerStartsOver)
{
    const auto held = RunAndKill();
    ASSERT_FALSE(held.empty());
    {
        const UniqueFileHandle file(
            CreateFileW(m_served.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(file);
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        ULARGE_INTEGER later;
        later.LowPart = now.dwLowDateTime;
        later.HighPart = now.dwHighDateTime;
        later.QuadPart += 3600ull * 10000000ull;  // an hour on
        const FILETIME changed = {later.LowPart, later.HighPart};
        ASSERT_TRUE(SetFileTime(file.Get(), nullptr, nullptr, &changed));
    }
    const size_t mark = LogMark();

    RunToTheEnd();

    const std::vector<ServedRequest> requests = RequestsSince(mark);
    ASSERT_GE(requests.size(), 2u);
    EXPECT_NE(Field(requests[0], "if_range"), "-");
    EXPECT_EQ(Field(requests[0], "status"), "200");
    EXPECT_EQ(Field(requests[1], "if_range"), "-");
    EXPECT_EQ(Field(requests[1], "first"), "0");
    EXPECT_EQ(Field(requests[1], "status"), "206");
}

// A state file that does not parse: the setup starts over from the first
// byte, with no If-Range, and still installs.
TEST_F(ServiceRunResumeTest, CorruptStateFileStartsOver)
{
    const auto held = RunAndKill();
    ASSERT_FALSE(held.empty());
    {
        const UniqueFileHandle file(CreateFileW(m_state.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        ASSERT_TRUE(file);
        const char junk[] = "KXRESUME 1\nurl ???\n";
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(file.Get(), junk, sizeof junk - 1, &written, nullptr));
    }
    const size_t mark = LogMark();

    RunToTheEnd();

    const std::vector<ServedRequest> requests = RequestsSince(mark);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(Field(requests[0], "first"), "0");
    EXPECT_EQ(Field(requests[0], "if_range"), "-");
    EXPECT_EQ(Field(requests[0], "status"), "206");
}

}  // namespace

// The process snapshot against real processes under Wine (built into the
// cleanup's Wine tests, tests/cleanup/).
#include "cleanup/process_enum.h"

#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "cleanup/lower_case.h"
#include "cleanup/process_snapshot.h"
#include "framework/unique_handle.h"
#include "tests/cleanup/target_process.h"

namespace {

std::wstring Lower(std::wstring text)
{
    LowerCase(text);
    return text;
}

std::wstring ProgramFilesFolder()
{
    wchar_t buffer[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(L"ProgramFiles", buffer, MAX_PATH);
    return length > 0 && length < MAX_PATH ? buffer : L"C:\\Program Files";
}

const CProcessEnum::CProcessEntry* FindEntry(const CProcessEnum::CProcessList& list, DWORD processId)
{
    const auto found = std::find_if(list.begin(), list.end(), [&](const CProcessEnum::CProcessEntry& entry) {
        return entry.processId == processId;
    });
    return found == list.end() ? nullptr : &*found;
}

// Process ids in the order of the system's own snapshot.
std::vector<DWORD> ToolhelpOrder()
{
    std::vector<DWORD> ids;
    const UniqueKernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    if (snapshot.Get() == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "no snapshot, error " << GetLastError();
        return ids;
    }
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more; more = Process32NextW(snapshot.Get(), &entry))
        ids.push_back(entry.th32ProcessID);
    return ids;
}

TEST(ProcessEnum, ReadsNamePathAndCommandLineOfEachProcess)
{
    const std::wstring folder = ProgramFilesFolder() + L"\\KX Enum Test";
    const CTargetProcess plain(folder + L"\\Plain Target.EXE", L"Some ARGUMENTS");
    // More than 8199 bytes of command line: too long to read.
    const CTargetProcess longLine(folder + L"\\long\\target.exe", std::wstring(4100, L'x'));
    ASSERT_TRUE(plain.Running());
    ASSERT_TRUE(longLine.Running());
    ASSERT_GT(longLine.CommandLine().size() * 2, 8199u);

    CProcessEnum::CProcessList list;
    ASSERT_TRUE(CProcessEnum::EnumerateProcesses(list));

    for (const CProcessEnum::CProcessEntry& entry : list) {
        EXPECT_FALSE(entry.name.empty()) << entry.processId;
        EXPECT_EQ(entry.name, Lower(entry.name));
        EXPECT_EQ(entry.imagePath, Lower(entry.imagePath));
        EXPECT_EQ(entry.commandLine, Lower(entry.commandLine));
    }

    const CProcessEnum::CProcessEntry* self = FindEntry(list, GetCurrentProcessId());
    ASSERT_NE(self, nullptr);
    wchar_t module[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameW(nullptr, module, MAX_PATH), 0u);
    const std::wstring modulePath = module;
    EXPECT_EQ(self->imagePath, Lower(modulePath));
    EXPECT_EQ(self->name, Lower(modulePath.substr(modulePath.find_last_of(L'\\') + 1)));
    EXPECT_EQ(self->commandLine, Lower(GetCommandLineW()));

    const CProcessEnum::CProcessEntry* plainEntry = FindEntry(list, plain.ProcessId());
    ASSERT_NE(plainEntry, nullptr);
    EXPECT_EQ(plainEntry->name, L"plain target.exe");
    EXPECT_EQ(plainEntry->imagePath, Lower(plain.Path()));
    EXPECT_EQ(plainEntry->commandLine, Lower(plain.CommandLine()));
    EXPECT_NE(plainEntry->commandLine.find(L"some arguments"), std::wstring::npos);

    const CProcessEnum::CProcessEntry* longEntry = FindEntry(list, longLine.ProcessId());
    ASSERT_NE(longEntry, nullptr);
    EXPECT_EQ(longEntry->imagePath, Lower(longLine.Path()));
    EXPECT_EQ(longEntry->commandLine, Lower(kCommandLineTooLong));
}

TEST(ProcessEnum, ListsTheSystemsLastProcessFirst)
{
    CProcessEnum::CProcessList list;
    ASSERT_TRUE(CProcessEnum::EnumerateProcesses(list));
    std::vector<DWORD> system = ToolhelpOrder();
    std::vector<DWORD> ours;
    for (const CProcessEnum::CProcessEntry& entry : list) ours.push_back(entry.processId);
    // Only processes in both snapshots count: others may start or end between them.
    std::erase_if(system, [&](DWORD id) { return std::find(ours.begin(), ours.end(), id) == ours.end(); });
    std::erase_if(ours, [&](DWORD id) { return std::find(system.begin(), system.end(), id) == system.end(); });
    ASSERT_GE(ours.size(), 2u);
    std::reverse(system.begin(), system.end());
    EXPECT_EQ(ours, system);
}

// Whether the calling thread has a token of its own with the debug privilege on.
bool ThreadHasDebugPrivilege(DWORD& error)
{
    UniqueKernelHandle token;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, token.Put())) {
        error = GetLastError();
        return false;
    }
    LUID debug = {};
    DWORD size = 0;
    GetTokenInformation(token.Get(), TokenPrivileges, nullptr, 0, &size);
    std::vector<uint8_t> buffer(size);
    if (!LookupPrivilegeValueW(nullptr, L"SeDebugPrivilege", &debug) ||
        !GetTokenInformation(token.Get(), TokenPrivileges, buffer.data(), size, &size)) {
        error = GetLastError();
        return false;
    }
    const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
    for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
        const LUID_AND_ATTRIBUTES& p = privileges->Privileges[i];
        if (p.Luid.LowPart == debug.LowPart && p.Luid.HighPart == debug.HighPart)
            return (p.Attributes & SE_PRIVILEGE_ENABLED) != 0;
    }
    error = ERROR_NOT_FOUND;
    return false;
}

TEST(ProcessEnum, DebugPrivilegeImpersonatesAThreadWithoutToken)
{
    // A fresh thread has no token of its own; afterwards it keeps one.
    DWORD before = 0;
    bool hadPrivilege = true;
    bool enabled = false;
    bool hasPrivilege = false;
    DWORD after = 0;
    std::thread([&] {
        hadPrivilege = ThreadHasDebugPrivilege(before);
        enabled = CProcessEnum::EnableDebugPrivilege();
        hasPrivilege = ThreadHasDebugPrivilege(after);
        // A second call finds the token in place.
        enabled = enabled && CProcessEnum::EnableDebugPrivilege();
    }).join();
    EXPECT_FALSE(hadPrivilege);
    EXPECT_EQ(before, static_cast<DWORD>(ERROR_NO_TOKEN));
    EXPECT_TRUE(enabled);
    EXPECT_TRUE(hasPrivilege) << "error " << after;
}

}  // namespace

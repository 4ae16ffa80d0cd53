// The snapshot of the running processes through the native system calls,
// which ntdll.dll exports by name: the process list, each process's basic
// information, and then its strings read from its own memory. Main thread.
#include "cleanup/process_enum.h"

#include <windows.h>

#include <vector>

#include "cleanup/ntdll_function.h"
#include "cleanup/process_snapshot.h"
#include "framework/unique_handle.h"

namespace {

using NtStatus = LONG;
constexpr NtStatus kInfoLengthMismatch = static_cast<NtStatus>(0xC0000004);
constexpr ULONG kSystemProcessInformation = 5;
constexpr ULONG kProcessBasicInformation = 0;
// The first request only learns the size of the list.
constexpr ULONG kFirstRequestSize = 248;

using QuerySystemInformation = NtStatus(WINAPI*)(ULONG infoClass, void* info, ULONG size, ULONG* returned);
using QueryInformationProcess = NtStatus(WINAPI*)(HANDLE process, ULONG infoClass, void* info, ULONG size,
                                                  ULONG* returned);

// The basic information of a process (32-bit layout, 24 bytes).
struct ProcessBasicInformation {
    NtStatus exitStatus;
    ULONG environmentBlock;
    ULONG affinityMask;
    LONG basePriority;
    ULONG processId;
    ULONG parentProcessId;
};
static_assert(sizeof(ProcessBasicInformation) == 24);

bool ReadMemory(HANDLE process, uint32_t address, void* buffer, size_t size)
{
    SIZE_T read = 0;
    return address != 0 &&
           ReadProcessMemory(process, reinterpret_cast<const void*>(static_cast<uintptr_t>(address)), buffer, size,
                             &read) &&
           read == size;
}

// A counted string of another process, size bytes of it, in a zeroed
// buffer of kTextBufferChars characters.
std::wstring ReadText(HANDLE process, const CountedString& text, size_t size)
{
    std::vector<uint8_t> buffer(kTextBufferChars * 2, 0);
    if (size == 0 || !ReadMemory(process, text.address, buffer.data(), size)) return std::wstring();
    return Utf16Text(buffer.data(), size);
}

// Image path and command line of the process; what cannot be read stays empty.
void ReadProcessStrings(const std::shared_ptr<void>& handle, std::wstring& imagePath, std::wstring& commandLine)
{
    static const auto queryProcess = NtdllFunction<QueryInformationProcess>("ZwQueryInformationProcess");
    if (!handle || !queryProcess) return;
    const HANDLE process = handle.get();

    ProcessBasicInformation basic = {};
    if (queryProcess(process, kProcessBasicInformation, &basic, sizeof basic, nullptr) < 0) return;
    uint8_t environmentBlock[kEnvironmentBlockSize] = {};
    if (!ReadMemory(process, basic.environmentBlock, environmentBlock, sizeof environmentBlock)) return;
    uint8_t parameters[kProcessParametersSize] = {};
    if (!ReadMemory(process, ProcessParametersAddress(environmentBlock), parameters, sizeof parameters)) return;

    const CountedString path = ImagePathOf(parameters);
    imagePath = ReadText(process, path, ImagePathBytes(path));
    const CountedString command = CommandLineOf(parameters);
    if (CommandLineFits(command))
        commandLine = ReadText(process, command, command.length);
    else
        commandLine = kCommandLineTooLong;
}

}  // namespace

bool CProcessEnum::EnableDebugPrivilege()
{
    const DWORD access = TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY;
    UniqueKernelHandle token;
    if (!OpenThreadToken(GetCurrentThread(), access, FALSE, token.Put())) {
        if (GetLastError() != ERROR_NO_TOKEN) return false;
        if (!ImpersonateSelf(SecurityImpersonation)) return false;
        if (!OpenThreadToken(GetCurrentThread(), access, FALSE, token.Put())) return false;
    }
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!LookupPrivilegeValueW(nullptr, L"SeDebugPrivilege", &privileges.Privileges[0].Luid)) return false;
    // Success with ERROR_NOT_ALL_ASSIGNED means the token lacks the privilege.
    return AdjustTokenPrivileges(token.Get(), FALSE, &privileges, sizeof privileges, nullptr, nullptr) &&
           GetLastError() == ERROR_SUCCESS;
}

bool CProcessEnum::EnumerateProcesses(CProcessList& list)
{
    // Without the privilege only some processes open; the rest is still worth having.
    EnableDebugPrivilege();

    static const auto querySystem = NtdllFunction<QuerySystemInformation>("ZwQuerySystemInformation");
    if (!querySystem) return false;
    std::vector<uint8_t> answer(kFirstRequestSize, 0);
    ULONG needed = 0;
    if (querySystem(kSystemProcessInformation, answer.data(), kFirstRequestSize, &needed) != kInfoLengthMismatch)
        return false;
    answer.assign(needed, 0);
    if (needed == 0 || querySystem(kSystemProcessInformation, answer.data(), needed, nullptr) < 0) return true;

    const uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(answer.data()));
    for (ProcessRecord& record : ReadProcessRecords(answer.data(), answer.size(), address)) {
        // The handle is kept for the kill: opening the process again by id
        // could open another process that has taken the id meanwhile.
        std::shared_ptr<void> process;
        if (HANDLE opened = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE, FALSE,
                                        record.processId))
            process.reset(opened, CloseHandle);
        std::wstring imagePath;
        std::wstring commandLine;
        ReadProcessStrings(process, imagePath, commandLine);
        list.emplace_front(std::move(record.imageName), std::move(commandLine), std::move(imagePath),
                           record.processId);
        list.front().process = std::move(process);
    }
    return true;
}

/*
 * Copies the built target program to a path a test chooses, creating any missing folders, and
 * starts it there with two inheritable handle values on its command line: a manual-reset event and
 * a SYNCHRONIZE handle to this process. The constructor returns once the target sets the event or
 * exits, or the wait times out. The destructor undoes the setup in reverse: it terminates the
 * target if it still runs, waits for it, deletes the copy, then removes the outermost folder the
 * constructor created.
 */
#include "tests/cleanup/target_process.h"

#include <gtest/gtest.h>

#include "tests/harness/host_path.h"

namespace {

// Starting a small program under Wine takes well under a second.
constexpr DWORD kStartTimeoutMs = 30000;

// Creates the missing folders of path's folder; returns the outermost one it
// created, or nothing when all existed.
std::wstring CreateFolders(const std::wstring& path)
{
    // For "C:\a\b\t.exe" with "C:\a" missing, the recursion reaches "C:\a" and stops at its slash,
    // index 2. It creates "C:\a", then "C:\a\b", and returns "C:\a".
    const size_t slash = path.find_last_of(L'\\');
    // A slash before index 3 means the folder would be a bare drive such as "C:", which is never
    // created.
    if (slash == std::wstring::npos || slash < 3) return std::wstring();
    const std::wstring folder = path.substr(0, slash);
    if (GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES) return std::wstring();
    std::wstring outermost = CreateFolders(folder);
    // Parents were created by the recursive call above, so the folders are made outermost first.
    if (!CreateDirectoryW(folder.c_str(), nullptr)) {
        ADD_FAILURE() << "cannot create a folder, error " << GetLastError();
        return outermost;
    }
    return outermost.empty() ? folder : outermost;
}

// Removes a folder tree the test created: only plain files and folders.
void RemoveFolderTree(const std::wstring& folder)
{
    WIN32_FIND_DATAW found = {};
    // The find handle closes when the loop ends, before RemoveDirectoryW runs on the emptied
    // folder.
    const UniqueFindHandle find(FindFirstFileW((folder + L"\\*").c_str(), &found));
    if (find) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring child = folder + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveFolderTree(child);
            else
                EXPECT_TRUE(DeleteFileW(child.c_str())) << "error " << GetLastError();
        } while (FindNextFileW(find.Get(), &found));
    }
    // Runs even when the find failed, so a missing or unlistable folder still shows up as a test
    // failure.
    EXPECT_TRUE(RemoveDirectoryW(folder.c_str())) << "error " << GetLastError();
}

}  // namespace

std::wstring TargetProgram()
{
    return HostPathToWindows(KX_CLEANUP_TARGET_EXE);
}

CTargetProcess::CTargetProcess(const std::wstring& path, const std::wstring& extraArguments) : m_path(path)
{
    m_createdFolder = CreateFolders(path);
    // The final TRUE makes the copy fail when a file is already at path. Clearing m_path then
    // keeps the destructor from deleting a file this object did not place.
    if (!CopyFileW(TargetProgram().c_str(), path.c_str(), TRUE)) {
        ADD_FAILURE() << "cannot copy the target program, error " << GetLastError();
        m_path.clear();
        return;
    }

    // The TRUE member makes the event inheritable. The duplicated process handle is made
    // inheritable by its own argument below.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    const UniqueKernelHandle ready(CreateEventW(&inherit, TRUE, FALSE, nullptr));
    UniqueKernelHandle parent;
    if (!ready || !DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), parent.Put(),
                                   SYNCHRONIZE, TRUE, 0)) {
        ADD_FAILURE() << "cannot make the handles to inherit, error " << GetLastError();
        return;
    }
    // Both handle values are written in decimal. They stay valid in the target only because
    // CreateProcessW is called with bInheritHandles TRUE.
    m_commandLine = L"\"" + path + L"\" " + std::to_wstring(reinterpret_cast<uintptr_t>(ready.Get())) + L" " +
                    std::to_wstring(reinterpret_cast<uintptr_t>(parent.Get()));
    if (!extraArguments.empty()) m_commandLine += L" " + extraArguments;

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    // CreateProcessW may write into its command-line buffer, so it gets a copy, not m_commandLine.
    std::wstring writable = m_commandLine;
    if (!CreateProcessW(path.c_str(), writable.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &started)) {
        ADD_FAILURE() << "cannot start the target program, error " << GetLastError();
        return;
    }
    m_process.Reset(started.hProcess);
    m_processId = started.dwProcessId;
    // Only the process handle is kept. Wrapping the thread handle closes it when the constructor
    // returns.
    const UniqueKernelHandle thread(started.hThread);
    const HANDLE waits[] = {ready.Get(), m_process.Get()};
    // WAIT_OBJECT_0 means the ready event fired. A target that exits first yields WAIT_OBJECT_0 +
    // 1 and fails the expectation.
    EXPECT_EQ(WaitForMultipleObjects(2, waits, FALSE, kStartTimeoutMs), WAIT_OBJECT_0) << "the target did not start";
}

CTargetProcess::~CTargetProcess()
{
    if (m_process) {
        // Exit code 1 marks a forced end. The wait after it also reaps a target that ended on its
        // own.
        if (Running()) TerminateProcess(m_process.Get(), 1);
        EXPECT_EQ(WaitForSingleObject(m_process.Get(), kStartTimeoutMs), WAIT_OBJECT_0);
    }
    if (!m_path.empty()) {
        EXPECT_TRUE(DeleteFileW(m_path.c_str())) << "error " << GetLastError();
    }
    if (!m_createdFolder.empty()) RemoveFolderTree(m_createdFolder);
}

bool CTargetProcess::Running() const
{
    return m_process && WaitForSingleObject(m_process.Get(), 0) == WAIT_TIMEOUT;
}

bool CTargetProcess::WaitEnded(DWORD timeoutMs) const
{
    return m_process && WaitForSingleObject(m_process.Get(), timeoutMs) == WAIT_OBJECT_0;
}

DWORD CTargetProcess::ExitCode() const
{
    // STILL_ACTIVE is also what a never-started object reports.
    DWORD code = STILL_ACTIVE;
    if (m_process) GetExitCodeProcess(m_process.Get(), &code);
    return code;
}

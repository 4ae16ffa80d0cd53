#pragma once

#include <windows.h>

#include <string>

#include "framework/unique_handle.h"

// A copy of kx_cleanup_target.exe placed at a path of the test's choosing
// and running there. The owner ends the process if it still runs, waits
// for it and removes the copy and the folders it created for it.
class CTargetProcess {
public:
    // Copies the program to path (creating missing folders) and starts it
    // with extra text after its own arguments; returns once it runs.
    // Failures are reported as test failures; Running() is then false.
    CTargetProcess(const std::wstring& path, const std::wstring& extraArguments = L"");
    ~CTargetProcess();
    CTargetProcess(const CTargetProcess&) = delete;
    CTargetProcess& operator=(const CTargetProcess&) = delete;

    bool Started() const { return static_cast<bool>(m_process); }
    bool Running() const;
    // Waits for the process to end; false when it still runs after timeoutMs.
    bool WaitEnded(DWORD timeoutMs) const;
    // Exit code once ended (STILL_ACTIVE while running).
    DWORD ExitCode() const;
    DWORD ProcessId() const { return m_processId; }
    const std::wstring& Path() const { return m_path; }
    const std::wstring& CommandLine() const { return m_commandLine; }

private:
    std::wstring m_path;
    std::wstring m_commandLine;
    std::wstring m_createdFolder;  // the outermost folder created for the copy
    UniqueKernelHandle m_process;
    DWORD m_processId = 0;
};

// The Windows path of the target program as built.
std::wstring TargetProgram();

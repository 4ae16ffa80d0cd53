// A process for the cleanup's tests to find and end: started with an
// inheritable event and an inheritable handle of the test process, it
// signals the event once running and then waits for the test process to end.
//   kx_cleanup_target.exe READY_EVENT PARENT_PROCESS [anything...]
#include <windows.h>

#include <cwchar>

// Ending by itself (its parent is gone) gives this code; the cleanup ends
// processes with 0.
constexpr int kParentGoneExitCode = 3;

int WINAPI wWinMain(HINSTANCE, HINSTANCE, wchar_t* commandLine, int)
{
    wchar_t* end = nullptr;
    const auto ready = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::wcstoul(commandLine, &end, 10)));
    const auto parent = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::wcstoul(end, &end, 10)));
    if (!ready || !parent || !SetEvent(ready)) return 1;
    WaitForSingleObject(parent, INFINITE);
    return kParentGoneExitCode;
}

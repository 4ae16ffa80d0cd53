// Threading: the debug loop runs on the caller's thread, which must also be
// the thread that created the process (the system delivers debug events to
// that thread only). The optional message-box watcher runs on its own thread
// and is stopped after the process has ended; the two share nothing while
// they run.
#include "tests/harness/debuggee.h"

#include "support/ansi_text.h"

#include <optional>

namespace {

// The path of an open file, without the "\\?\" prefix; empty when unknown.
std::wstring FilePathOf(HANDLE file)
{
    using GetFinalPathFn = DWORD(WINAPI*)(HANDLE, wchar_t*, DWORD, DWORD);
    static const auto getFinalPath = reinterpret_cast<GetFinalPathFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetFinalPathNameByHandleW")));
    if (!file || !getFinalPath) return std::wstring();
    wchar_t buffer[1024];
    const DWORD length = getFinalPath(file, buffer, ARRAYSIZE(buffer), 0);
    if (length == 0 || length >= ARRAYSIZE(buffer)) return std::wstring();
    std::wstring path(buffer, length);
    if (path.rfind(L"\\\\?\\", 0) == 0) path.erase(0, 4);
    return path;
}

// Debug strings are read page by page up to their NUL: the length the event
// reports keeps only the lower 16 bits of the real one.
constexpr size_t kPageSize = 4096;
constexpr size_t kMaxDebugStringBytes = 4 * 1024 * 1024;
// How long to wait for the exit event of a program just terminated.
constexpr DWORD kExitGraceMs = 10000;

template <typename Char>
std::basic_string<Char> ReadRemoteString(HANDLE process, const void* address)
{
    std::basic_string<Char> text;
    auto cursor = reinterpret_cast<ULONG_PTR>(address);
    while (text.size() * sizeof(Char) < kMaxDebugStringBytes) {
        const size_t chunkBytes = kPageSize - cursor % kPageSize;
        const size_t chunkChars = chunkBytes / sizeof(Char);
        if (chunkChars == 0) {
            // A character straddles a page boundary: read it on its own.
            Char single{};
            SIZE_T got = 0;
            if (!ReadProcessMemory(process, reinterpret_cast<const void*>(cursor), &single, sizeof single, &got))
                break;
            if (single == 0) return text;
            text += single;
            cursor += sizeof(Char);
            continue;
        }
        std::basic_string<Char> chunk(chunkChars, Char{});
        SIZE_T got = 0;
        if (!ReadProcessMemory(process, reinterpret_cast<const void*>(cursor), chunk.data(), chunkChars * sizeof(Char),
                               &got))
            break;
        const size_t nul = chunk.find(Char{});
        if (nul != std::basic_string<Char>::npos) {
            text.append(chunk, 0, nul);
            return text;
        }
        text += chunk;
        cursor += chunkChars * sizeof(Char);
    }
    return text;
}

std::wstring ReadDebugString(HANDLE process, const OUTPUT_DEBUG_STRING_INFO& info)
{
    std::wstring line = info.fUnicode ? ReadRemoteString<wchar_t>(process, info.lpDebugStringData)
                                      : ToWide(ReadRemoteString<char>(process, info.lpDebugStringData));
    while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r')) line.pop_back();
    return line;
}

}  // namespace

DebuggeeResult RunDebuggee(const std::wstring& commandLine, const DebuggeeOptions& options)
{
    DebuggeeResult result;

    std::wstring writableCommandLine = commandLine;  // CreateProcessW may write into it
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, writableCommandLine.data(), nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr,
                        options.workingFolder.empty() ? nullptr : options.workingFolder.c_str(), &startup, &started)) {
        result.startError = GetLastError();
        return result;
    }
    result.started = true;
    const UniqueKernelHandle process(started.hProcess);
    const UniqueKernelHandle mainThread(started.hThread);

    if (options.onStarted) options.onStarted(started.dwProcessId);
    std::optional<CMessageBoxWatcher> watcher;
    if (options.closeMessageBoxes) watcher.emplace(started.dwProcessId, options.onMessageBox, options.chooseButton);

    const DWORD startTick = GetTickCount();
    bool initialBreakpointSeen = false;
    bool terminated = false;
    for (;;) {
        DWORD waitMs = INFINITE;
        if (terminated) {
            waitMs = kExitGraceMs;
        } else if (options.timeoutMs != 0) {
            const DWORD elapsed = GetTickCount() - startTick;
            waitMs = elapsed >= options.timeoutMs ? 0 : options.timeoutMs - elapsed;
        }

        DEBUG_EVENT event{};
        if (!WaitForDebugEvent(&event, waitMs)) {
            if (!terminated) {
                TerminateProcess(process.Get(), kTimedOutExitCode);
                terminated = true;
                result.timedOut = true;
                continue;
            }
            // The exit event never came: let the program go rather than hang.
            DebugActiveProcessStop(started.dwProcessId);
            result.exitCode = kTimedOutExitCode;
            break;
        }

        DWORD continueStatus = DBG_CONTINUE;
        bool exited = false;
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT: {
            // The image file handle is ours to close; the process and thread
            // handles of this event belong to the system.
            const UniqueKernelHandle imageFile(event.u.CreateProcessInfo.hFile);
            break;
        }
        case LOAD_DLL_DEBUG_EVENT: {
            const UniqueKernelHandle dllFile(event.u.LoadDll.hFile);
            result.libraries.push_back(FilePathOf(dllFile.Get()));
            break;
        }
        case OUTPUT_DEBUG_STRING_EVENT: {
            std::wstring line = ReadDebugString(process.Get(), event.u.DebugString);
            if (options.onDebugLine) options.onDebugLine(line);
            result.debugLines.push_back(std::move(line));
            break;
        }
        case EXCEPTION_DEBUG_EVENT: {
            const EXCEPTION_RECORD& exception = event.u.Exception.ExceptionRecord;
            if (!initialBreakpointSeen && exception.ExceptionCode == EXCEPTION_BREAKPOINT) {
                initialBreakpointSeen = true;
            } else {
                continueStatus = DBG_EXCEPTION_NOT_HANDLED;
                if (!event.u.Exception.dwFirstChance) result.unhandledException = exception.ExceptionCode;
            }
            break;
        }
        case EXIT_PROCESS_DEBUG_EVENT:
            result.exitCode = event.u.ExitProcess.dwExitCode;
            exited = true;
            break;
        default:
            break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, continueStatus);
        if (exited) break;
    }

    if (watcher) result.boxes = watcher->Stop();
    return result;
}

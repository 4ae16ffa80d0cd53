// A small program for the harness's own tests: each mode exercises one thing
// the harness must observe.
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

void ReportAnswer(int answer)
{
    // 32 characters hold "answer: " plus any int.
    wchar_t line[32] = {};
    wsprintfW(line, L"answer: %d", answer);
    OutputDebugStringW(line);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    // Without an argument the mode is empty and the program exits with 1.
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"lines") {
        // The reader strips CR/LF, so this and the ANSI line arrive bare.
        OutputDebugStringW(L"wide line\r\n");
        OutputDebugStringA("ansi line\n");
        OutputDebugStringW(L"");
        // 30000 wide characters span several 4096-byte pages of this process.
        OutputDebugStringW(std::wstring(30000, L'x').c_str());
        return 7;
    }
    if (mode == L"boxes") {
        const UINT icons[] = {0, MB_ICONINFORMATION, MB_ICONWARNING, MB_ICONERROR, MB_ICONQUESTION};
        int number = 0;
        for (UINT icon : icons) {
            wchar_t caption[32] = {};
            wsprintfW(caption, L"caption %d", number++);
            // Each box has OK only; its answer is reported as a debug line.
            ReportAnswer(MessageBoxW(nullptr, L"first line\nsecond line", caption, MB_OK | icon));
        }
        ReportAnswer(MessageBoxW(nullptr, L"no OK here", L"retry box", MB_RETRYCANCEL));
        return 0;
    }
    if (mode == L"crash") {
        // No handler here, so the exception stays unhandled.
        RaiseException(0xE0000001, 0, 0, nullptr);
        return 0;
    }
    if (mode == L"hang") {
        // Manual-reset event that is never signalled: only a timeout ends this mode.
        HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        WaitForSingleObject(never, INFINITE);
        return 0;
    }
    return 1;
}

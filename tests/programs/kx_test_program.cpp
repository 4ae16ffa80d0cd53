// A stand-in for the programs the setup starts (package installers, the
// uninstaller of an old version). Its file name picks what it does, so the
// tests make copies of it under the names they need:
//   a name containing "exit<N>" (boot-exit1602.exe, exit3010.exe): exits with N;
//   a name containing "wait": waits until it is killed;
//   any other name: exits with 0.
// First, every copy writes its command line (GetCommandLineW, as UTF-16LE
// without a byte order mark and without a terminating zero) to
// "<its own path>.args". The file is written under another name and then
// renamed, so once "<path>.args" exists its content is complete. When the
// file cannot be written the program exits with 9999 at once.
#include <windows.h>

#include "framework/unique_handle.h"

#include <cwchar>
#include <string>

namespace {

std::wstring OwnPath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

bool WriteArgs(const std::wstring& own_path)
{
    const std::wstring final_path = own_path + L".args";
    const std::wstring temp_path = final_path + L".part";
    const wchar_t* line = GetCommandLineW();
    const DWORD bytes = static_cast<DWORD>(std::wcslen(line) * sizeof(wchar_t));
    bool ok = false;
    {
        const UniqueFileHandle file(
            CreateFileW(temp_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        ok = file && WriteFile(file.Get(), line, bytes, &written, nullptr) && written == bytes;
    }
    return ok && MoveFileExW(temp_path.c_str(), final_path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

// The number after the first "exit" of NAME that is followed by a digit.
bool ExitCodeIn(const std::wstring& name, DWORD* code)
{
    for (size_t at = name.find(L"exit"); at != std::wstring::npos; at = name.find(L"exit", at + 1)) {
        size_t i = at + 4;
        if (i >= name.size() || name[i] < L'0' || name[i] > L'9') continue;
        DWORD n = 0;
        for (; i < name.size() && name[i] >= L'0' && name[i] <= L'9'; ++i) n = n * 10 + (name[i] - L'0');
        *code = n;
        return true;
    }
    return false;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    const std::wstring path = OwnPath();
    if (path.empty() || !WriteArgs(path)) return 9999;
    std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
    CharLowerW(name.data());
    DWORD code = 0;
    if (ExitCodeIn(name, &code)) return static_cast<int>(code);
    if (name.find(L"wait") != std::wstring::npos) {
        const UniqueKernelHandle never(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        WaitForSingleObject(never.Get(), INFINITE);
    }
    return 0;
}

#include "tests/programs/recorded_arguments.h"

#include <windows.h>

#include "framework/unique_handle.h"

namespace {

bool Exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

std::optional<std::wstring> RecordedArguments(const std::wstring& programPath)
{
    const std::wstring args = programPath + L".args";
    const std::wstring folder = programPath.substr(0, programPath.find_last_of(L'\\'));
    // Change notifications speed the wait up where the file system has them
    // (not on Wine's drive of the host's files); the wait is bounded either way.
    const UniqueChangeNotification change(FindFirstChangeNotificationW(folder.c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME));
    // The program writes the file under another name and renames it, so once
    // it exists it is complete.
    for (int round = 0; !Exists(args) && round < 600; ++round) {
        if (!change) {
            Sleep(100);
        } else if (WaitForSingleObject(change.Get(), 100) == WAIT_OBJECT_0) {
            FindNextChangeNotification(change.Get());
        }
    }
    const UniqueFileHandle file(CreateFileW(args.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return std::nullopt;
    std::wstring text(8192, L'\0');
    DWORD read = 0;
    if (!ReadFile(file.Get(), text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &read, nullptr))
        return std::nullopt;
    text.resize(read / sizeof(wchar_t));
    return text;
}

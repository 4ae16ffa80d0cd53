#include "tests/programs/recorded_arguments.h"

#include <windows.h>

#include "framework/unique_handle.h"
#include "tests/read_file.h"

std::optional<std::wstring> RecordedArguments(const std::wstring& programPath)
{
    const std::wstring args = programPath + L".args";
    const std::wstring folder = programPath.substr(0, programPath.find_last_of(L'\\'));
    // Change notifications speed the wait up where the file system has them
    // (not on Wine's drive of the host's files); the wait is bounded either way.
    const UniqueChangeNotification change(FindFirstChangeNotificationW(folder.c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME));
    // The program writes the file under another name and renames it, so once
    // it opens it is complete.
    std::optional<std::string> bytes = ReadSharedFile(args);
    for (int round = 0; !bytes && round < 600; ++round) {
        if (!change) {
            Sleep(100);
        } else if (WaitForSingleObject(change.Get(), 100) == WAIT_OBJECT_0) {
            FindNextChangeNotification(change.Get());
        }
        bytes = ReadSharedFile(args);
    }
    if (!bytes) return std::nullopt;
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes->data()), bytes->size() / sizeof(wchar_t));
}

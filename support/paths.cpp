/*
 * Folder and file helpers built on CFilePath and the system: module and temporary folders,
 * existence checks, creation of a whole folder chain, and shell special folders. Paths that are
 * checked or created pass through AddLongPathPrefix first, so names of 260 characters or more
 * reach the system with "\\?\".
 */
#include "support/paths.h"

#include <memory>

#include "framework/library_search.h"
#include "framework/win_app.h"
#include "install/win_module.h"
#include "support/file_path.h"

namespace {

bool IsAbsolute(const std::wstring& name)
{
    // A rooted path without a drive, such as "\\dir", does not count as absolute here.
    return name.rfind(L"\\\\?\\", 0) == 0 || !CFilePath(name).drive.empty();
}

void CreateOneFolder(std::wstring path)
{
    AddLongPathPrefix(path);
    // The result is ignored: creating a parent that already exists fails harmlessly, and the final
    // CreateDirectoryW decides the outcome.
    CreateDirectoryW(path.c_str(), nullptr);
}

}  // namespace

std::wstring GetModuleFolder(HMODULE module)
{
    CFilePath path(GetModulePath(module));
    return path.drive + path.directory;
}

std::wstring GetTempFolder(const std::wstring& name, bool always)
{
    if (!always && IsAbsolute(name)) return std::wstring();
    // A folder that does not fit the system's limit is no folder: an empty
    // answer, never name alone, which would be relative to the current folder.
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    // GetTempPathW returns the size it needs when the buffer is too small, so a length above
    // MAX_PATH means the folder did not fit.
    if (length == 0 || length > MAX_PATH) return std::wstring();
    std::wstring folder(buffer, length);
    if (folder.back() != L'\\') folder += L'\\';
    return folder + name;
}

bool FileExists(const std::wstring& path)
{
    std::wstring query = path;
    AddLongPathPrefix(query);
    WIN32_FIND_DATAW data;
    HANDLE found = FindFirstFileW(query.c_str(), &data);
    if (found == INVALID_HANDLE_VALUE) return false;
    FindClose(found);
    return true;
}

bool CreateFolderTree(const std::wstring& path)
{
    if (path.empty()) return true;
    std::wstring copy = path;
    if (copy.back() == L'\\') copy.pop_back();
    if (FileExists(copy)) return true;

    size_t separator = copy.find_first_of(L"\\/");
    // The separator right after a drive is skipped because the drive root exists: "C:\\a\\b"
    // creates "C:\\a" and then "C:\\a\\b".
    if (separator != std::wstring::npos && separator > 0 && copy[separator - 1] == L':')
        separator = copy.find_first_of(L"\\/", separator + 1);
    for (; separator != std::wstring::npos; separator = copy.find_first_of(L"\\/", separator + 1)) {
        CreateOneFolder(copy.substr(0, separator));
        // Slashes already passed become backslashes, since a "\\?\" name is not normalised by the
        // system.
        copy[separator] = L'\\';
    }
    std::wstring full = copy;
    AddLongPathPrefix(full);
    return CreateDirectoryW(full.c_str(), nullptr) != FALSE;
}

std::wstring GetSpecialFolder(int folderId)
{
    // Loaded on first use and kept for the life of the process.
    static CWinModule shellFolders;
    if (!shellFolders.handle && !shellFolders.Load(SystemLibraryPath(L"shfolder.dll"))) return std::wstring();
    using GetFolderPath = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, wchar_t*);
    const auto getFolderPath = shellFolders.GetFunction<GetFolderPath>(L"SHGetFolderPathW");
    if (!getFolderPath) return std::wstring();
    wchar_t buffer[MAX_PATH] = {};
    // Any HRESULT other than S_OK gives the empty text.
    if (getFolderPath(nullptr, folderId, nullptr, 0, buffer) != 0) return std::wstring();
    std::wstring folder = buffer;
    if (folder.empty() || folder.back() != L'\\') folder += L'\\';
    return folder;
}

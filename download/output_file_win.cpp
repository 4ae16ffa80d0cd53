/*
 * Gives the output file and the helper file functions their Windows form over the wide-character
 * file APIs. The output file opens for writing with write-only sharing, and ReplaceSmallFile
 * writes a sibling ".new" file through COutputFile, then renames it over the target.
 */
#include "download/output_file.h"

#include <windows.h>

// Other openers may write but never read, so nobody takes a half-written file
// for a whole one.
bool COutputFile::Create(const std::wstring& path)
{
    // CREATE_ALWAYS empties an existing file of that name or creates a new one.
    m_file.Reset(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    return IsOpen();
}

bool COutputFile::Open(const std::wstring& path)
{
    // OPEN_EXISTING fails when no file exists and leaves an existing file's content as it is.
    m_file.Reset(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    return IsOpen();
}

bool COutputFile::IsOpen() const { return static_cast<bool>(m_file); }

bool COutputFile::Seek(uint64_t offset)
{
    // LARGE_INTEGER is signed, so offsets above INT64_MAX are refused rather than wrapped
    // negative.
    if (!IsOpen() || offset > static_cast<uint64_t>(INT64_MAX)) return false;
    LARGE_INTEGER distance;
    distance.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(m_file.Get(), distance, nullptr, FILE_BEGIN) != FALSE;
}

bool COutputFile::Write(const void* data, uint32_t count)
{
    if (!IsOpen()) return false;
    const char* at = static_cast<const char*>(data);
    while (count) {
        DWORD written = 0;
        // A call that writes nothing is treated as failure, so the loop cannot spin.
        if (!WriteFile(m_file.Get(), at, count, &written, nullptr) || written == 0) return false;
        at += written;
        count -= written;
    }
    return true;
}

bool COutputFile::Flush() { return IsOpen() && FlushFileBuffers(m_file.Get()) != FALSE; }

bool COutputFile::Close()
{
    m_file.Reset();
    return true;
}

bool GetUserProfileFolder(std::wstring& folder)
{
    wchar_t buffer[261];
    // The returned length counts the terminator, so anything above the 261-character buffer did
    // not fit; an unset variable is left as literal text, which begins with a percent sign.
    const DWORD length = ExpandEnvironmentStringsW(L"%USERPROFILE%", buffer, 261);
    // Unexpanded (the variable is not set) or too long: no profile folder.
    if (length == 0 || length > 261 || buffer[0] == L'%') return false;
    folder = buffer;
    return true;
}

bool FolderExists(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool RemoveFile(const std::wstring& path)
{
    if (DeleteFileW(path.c_str())) return true;
    const DWORD error = GetLastError();
    // A missing file or a missing folder leaves nothing under path, which counts as success.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool MoveFileReplacing(const std::wstring& from, const std::wstring& to)
{
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

bool GetFileLength(const std::wstring& path, uint64_t& size)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
}

bool ReadSmallFile(const std::wstring& path, size_t limit, std::string& content)
{
    UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size;
    // A file larger than limit is refused before any memory is allocated for it.
    if (!file || !GetFileSizeEx(file.Get(), &size) || static_cast<uint64_t>(size.QuadPart) > limit) return false;
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    // An empty file skips the read; otherwise one ReadFile must return every byte, and a short
    // read fails the call.
    if (!bytes.empty() && (!ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
                           read != bytes.size()))
        return false;
    content = std::move(bytes);
    return true;
}

bool ReplaceSmallFile(const std::wstring& path, const std::string& content)
{
    const std::wstring fresh = path + L".new";
    {
        COutputFile file;
        if (!file.Create(fresh) || !file.Write(content.data(), static_cast<uint32_t>(content.size())) ||
            !file.Flush() || !file.Close()) {
            file.Close();
            RemoveFile(fresh);
            return false;
        }
    }
    return MoveFileReplacing(fresh, path);
}

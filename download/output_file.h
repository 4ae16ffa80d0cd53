#pragma once

#include <cstdint>
#include <string>

#ifdef _WIN32
#include "framework/unique_handle.h"
#endif

// The download's output file: written in place at absolute 64-bit offsets,
// open for writing only, and shared so that other openers may write but not
// read (a half-written package is never read as a whole one). Used by one
// thread at a time (the downloader's file lock serialises writers).
class COutputFile {
public:
    COutputFile() = default;
    ~COutputFile() { Close(); }
    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;

    // Creates the file, or empties an existing one.
    bool Create(const std::wstring& path);
    // Opens an existing file without changing its content.
    bool Open(const std::wstring& path);
    bool IsOpen() const;
    bool Seek(uint64_t offset);
    // Writes all count bytes at the current position, which moves past them.
    bool Write(const void* data, uint32_t count);
    // Hands everything written so far to the disk; true when it is there.
    bool Flush();
    // False when the file could not be closed cleanly (its data may be lost).
    bool Close();

private:
#ifdef _WIN32
    // Every Write hands its bytes to the system before it returns, so a
    // write error shows there; closing has nothing left to lose.
    UniqueFileHandle m_file;
#else
    int m_fd = -1;
#endif
};

// The expansion of "%USERPROFILE%" (at most 260 characters); false when the
// variable is not set or longer. The one place the downloader expands it
// (the output file's default folder, the browsers' settings files).
bool GetUserProfileFolder(std::wstring& folder);
bool FolderExists(const std::wstring& path);
// Deletes a file; true when none is left under path (also when there was none).
bool RemoveFile(const std::wstring& path);
// Renames a closed file, replacing any file of the new name.
bool MoveFileReplacing(const std::wstring& from, const std::wstring& to);
// The size of an existing file; false when there is none.
bool GetFileLength(const std::wstring& path, uint64_t& size);
// A small file's whole content; false when it cannot be read or is larger than limit.
bool ReadSmallFile(const std::wstring& path, size_t limit, std::string& content);
// Writes content under path + ".new", flushes it and renames it to path, so
// that path always holds a whole content, the old or the new one.
bool ReplaceSmallFile(const std::wstring& path, const std::string& content);

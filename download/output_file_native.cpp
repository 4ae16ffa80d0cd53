/*
 * Gives the output file and the helper file functions a POSIX form over plain descriptors and stat
 * calls, converting wide paths to UTF-8 for each call. ReplaceSmallFile builds on COutputFile and
 * RemoveFile to write a sibling ".new" file and rename it into place.
 */
#include "download/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "support/utf8_text.h"

// POSIX has no sharing modes; the native build serves the tests only.
bool COutputFile::Create(const std::wstring& path)
{
    // Closing first keeps a second Create or Open from leaking the descriptor already held.
    Close();
    m_fd = ::open(Utf8Text(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return m_fd >= 0;
}

bool COutputFile::Open(const std::wstring& path)
{
    Close();
    m_fd = ::open(Utf8Text(path).c_str(), O_WRONLY | O_CLOEXEC);
    return m_fd >= 0;
}

bool COutputFile::IsOpen() const { return m_fd >= 0; }

bool COutputFile::Seek(uint64_t offset)
{
    // Offsets above INT64_MAX would turn negative as off_t, so they are refused.
    if (m_fd < 0 || offset > static_cast<uint64_t>(INT64_MAX)) return false;
    return ::lseek(m_fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

bool COutputFile::Write(const void* data, uint32_t count)
{
    if (m_fd < 0) return false;
    const char* at = static_cast<const char*>(data);
    while (count) {
        const ssize_t written = ::write(m_fd, at, count);
        // A write interrupted by a signal is retried; a zero return counts as failure so the loop
        // cannot spin.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        at += written;
        count -= static_cast<uint32_t>(written);
    }
    return true;
}

bool COutputFile::Flush() { return m_fd >= 0 && ::fsync(m_fd) == 0; }

bool COutputFile::Close()
{
    if (m_fd < 0) return true;
    const int fd = m_fd;
    // The descriptor is forgotten before closing, so the object reads as closed even when close
    // fails, and it is never closed twice.
    m_fd = -1;
    return ::close(fd) == 0;
}

bool GetUserProfileFolder(std::wstring& folder)
{
    const char* value = std::getenv("USERPROFILE");
    if (!value || !*value) return false;
    std::wstring text;
    // Test environments give ASCII paths; bytes beyond it pass through as they are.
    for (const char* at = value; *at; ++at) text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*at)));
    if (text.size() > 260) return false;
    folder = text;
    return true;
}

bool FolderExists(const std::wstring& path)
{
    struct stat info {};
    return ::stat(Utf8Text(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool RemoveFile(const std::wstring& path)
{
    struct stat info {};
    const std::string name = Utf8Text(path);
    // lstat looks at a link itself rather than its target; no entry at all counts as removed.
    if (::lstat(name.c_str(), &info) != 0) return errno == ENOENT;
    // Files only: a device or a folder of that name is no output file to delete.
    if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) return false;
    return ::unlink(name.c_str()) == 0;
}

bool MoveFileReplacing(const std::wstring& from, const std::wstring& to)
{
    return ::rename(Utf8Text(from).c_str(), Utf8Text(to).c_str()) == 0;
}

bool GetFileLength(const std::wstring& path, uint64_t& size)
{
    struct stat info {};
    if (::stat(Utf8Text(path).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    size = static_cast<uint64_t>(info.st_size);
    return true;
}

bool ReadSmallFile(const std::wstring& path, size_t limit, std::string& content)
{
    const int fd = ::open(Utf8Text(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string bytes;
    char block[4096];
    for (;;) {
        const ssize_t count = ::read(fd, block, sizeof(block));
        if (count < 0 && errno == EINTR) continue;
        // Stops at end of file, on a read error, or once the bytes would pass limit: with limit
        // 10, a first read of 12 bytes fails the call.
        if (count <= 0 || bytes.size() + static_cast<size_t>(count) > limit) {
            ::close(fd);
            if (count != 0) return false;
            break;
        }
        bytes.append(block, static_cast<size_t>(count));
    }
    content = std::move(bytes);
    return true;
}

bool ReplaceSmallFile(const std::wstring& path, const std::string& content)
{
    const std::wstring fresh = path + L".new";
    COutputFile file;
    if (!file.Create(fresh) || !file.Write(content.data(), static_cast<uint32_t>(content.size())) || !file.Flush() ||
        !file.Close()) {
        // After a failed step the file is closed and the partial ".new" file removed before
        // failure is reported.
        file.Close();
        RemoveFile(fresh);
        return false;
    }
    // rename replaces an existing path in one step, so readers see either the old or the new
    // content.
    return MoveFileReplacing(fresh, path);
}

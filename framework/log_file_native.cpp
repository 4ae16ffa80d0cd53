/*
 * POSIX implementation of the log file over one shared descriptor and path, both guarded by a
 * lock. OpenLogFile opens the file without append, trims it with positioned reads and writes, then
 * switches it to append and swaps it into the shared state. WriteLogLine formats the whole line
 * outside the lock and issues a single write under it.
 */
#include "framework/log_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <ctime>

#include "framework/sync.h"

// The native build serves the tests: the same file handling over POSIX.
namespace {

struct CLogState {
    CCriticalSection lock;
    int fd = -1;        // lock
    std::wstring path;  // lock
};

CLogState& State()
{
    // Created on first use and never deleted, so it stays valid through process exit.
    static CLogState* const state = new CLogState;
    return *state;
}

std::string Narrow(const std::wstring& text)
{
    std::string out;
    // Each character keeps only its low byte.
    for (const wchar_t c : text) out.push_back(static_cast<char>(c));
    return out;
}

void TrimLogFile(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0 || static_cast<uint64_t>(info.st_size) <= kLogTrimSize) return;
    const uint64_t total = static_cast<uint64_t>(info.st_size);
    uint64_t from = TrimReadOffset(total);
    // At most kLogTrimSize bytes are kept. For a 3 MiB file, TrimReadOffset gives 1.5 MiB, leaving
    // 1.5 MiB, so reading starts at 2 MiB instead.
    if (total - from > kLogTrimSize) from = total - kLogTrimSize;
    std::string newer(static_cast<size_t>(total - from), '\0');
    if (::pread(fd, newer.data(), newer.size(), static_cast<off_t>(from)) != static_cast<ssize_t>(newer.size())) return;
    const size_t keep = TrimKeepFrom(newer);
    const size_t count = newer.size() - keep;
    if (count != 0 && ::pwrite(fd, newer.data() + keep, count, 0) != static_cast<ssize_t>(count)) return;
    // The kept lines now start the file, and cutting it to their length drops the rest. When no
    // line break was found, the file is cut to zero.
    if (::ftruncate(fd, static_cast<off_t>(count)) != 0) return;
}

}  // namespace

bool OpenLogFile(const std::wstring& path)
{
    // Appending only after the trim: Linux's pwrite on an appending file
    // ignores its offset.
    const int fd = ::open(Narrow(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    TrimLogFile(fd);
    // From here on, every write goes to the end of the file; if the flag cannot be set, the
    // descriptor is closed and no log is opened.
    if (::fcntl(fd, F_SETFL, O_APPEND) != 0) {
        ::close(fd);
        return false;
    }
    CLogState& state = State();
    CLockGuard guard(state.lock);
    // Closing the previous descriptor under the lock keeps writers from using it afterwards.
    if (state.fd >= 0) ::close(state.fd);
    state.fd = fd;
    state.path = path;
    return true;
}

void CloseLogFile()
{
    CLogState& state = State();
    CLockGuard guard(state.lock);
    if (state.fd >= 0) ::close(state.fd);
    state.fd = -1;
    state.path.clear();
}

std::wstring LogFilePath()
{
    CLogState& state = State();
    CLockGuard guard(state.lock);
    return state.path;
}

void WriteLogLine(const std::wstring& line)
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local {};
    ::localtime_r(&seconds, &local);
    // Milliseconds are the remainder of the same time point's count since the epoch, so they match
    // the seconds.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    const CLogTime time{static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint16_t>(local.tm_mon + 1),
                        static_cast<uint16_t>(local.tm_mday),        static_cast<uint16_t>(local.tm_hour),
                        static_cast<uint16_t>(local.tm_min),         static_cast<uint16_t>(local.tm_sec),
                        static_cast<uint16_t>(ms)};
    const std::string bytes = LogFileLine(time, static_cast<uint32_t>(::syscall(SYS_gettid)), line);
    CLogState& state = State();
    CLockGuard guard(state.lock);
    // Only the check and the single write are serialised, which keeps each line whole and lines in
    // the order they were written.
    if (state.fd < 0) return;
    if (::write(state.fd, bytes.data(), bytes.size()) < 0) return;
}

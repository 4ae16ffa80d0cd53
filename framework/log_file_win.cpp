#include "framework/log_file.h"

#include <windows.h>

#include "framework/sync.h"
#include "framework/unique_handle.h"

namespace {

// Newer halves larger than this are cut to it: a log someone grew far
// beyond the limit is not read whole at start-up.
constexpr uint64_t kMaxKeptBytes = kLogTrimSize;

struct CLogState {
    CCriticalSection lock;
    UniqueFileHandle file;  // lock
    std::wstring path;      // lock
};

// Never destroyed: a thread may still write while the process ends.
CLogState& State()
{
    static CLogState* const state = new CLogState;
    return *state;
}

// Keeps the newer half of a file that has passed the limit; a file that
// cannot be read or written is left as it is.
void TrimLogFile(HANDLE file)
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size) || static_cast<uint64_t>(size.QuadPart) <= kLogTrimSize) return;
    const uint64_t total = static_cast<uint64_t>(size.QuadPart);
    uint64_t from = TrimReadOffset(total);
    if (total - from > kMaxKeptBytes) from = total - kMaxKeptBytes;
    std::string newer(static_cast<size_t>(total - from), '\0');
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(from);
    DWORD read = 0;
    if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN) ||
        !ReadFile(file, newer.data(), static_cast<DWORD>(newer.size()), &read, nullptr) || read != newer.size())
        return;
    const size_t keep = TrimKeepFrom(newer);
    at.QuadPart = 0;
    DWORD written = 0;
    if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) return;
    if (keep < newer.size() &&
        (!WriteFile(file, newer.data() + keep, static_cast<DWORD>(newer.size() - keep), &written, nullptr) ||
         written != newer.size() - keep))
        return;
    SetEndOfFile(file);
}

}  // namespace

bool OpenLogFile(const std::wstring& path)
{
    CLogState& state = State();
    UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    TrimLogFile(file.Get());
    LARGE_INTEGER end;
    end.QuadPart = 0;
    if (!SetFilePointerEx(file.Get(), end, nullptr, FILE_END)) return false;
    CLockGuard guard(state.lock);
    state.file = std::move(file);
    state.path = path;
    return true;
}

void CloseLogFile()
{
    CLogState& state = State();
    CLockGuard guard(state.lock);
    state.file.Reset();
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
    CLogState& state = State();
    SYSTEMTIME now;
    GetLocalTime(&now);
    const CLogTime time{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
    const std::string bytes = LogFileLine(time, GetCurrentThreadId(), line);
    CLockGuard guard(state.lock);
    if (!state.file) return;
    // One write per line, at the end (another process may share the file):
    // a line is never split, and lines keep the order of the lock.
    LARGE_INTEGER end;
    end.QuadPart = 0;
    DWORD written = 0;
    if (SetFilePointerEx(state.file.Get(), end, nullptr, FILE_END))
        WriteFile(state.file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

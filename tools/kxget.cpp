// kxget: downloads one file with the product's download accelerator and
// prints its progress and log to the console.
//
//   kxget URL [ALTERNATE_URL...] --out PATH [--segments N] [--continue]
//
// --continue: a download that fails or is stopped keeps PATH.part and its
// state file, and the next run with --continue fetches only what is missing.
//
// Exit status: 0 when the download succeeded, 1 when it failed (the last
// line is "result: <code>" either way), 2 for a bad command line.
//
// Threads: the main thread runs the downloader as its client; the log sink
// and the progress callback print from the download threads (serialised by
// an output lock); Ctrl+C only signals the main thread, which then stops the
// download.
#include <windows.h>

#include <string>
#include <vector>

#include "download/downloader.h"
#include "framework/sync.h"
#include "framework/unique_handle.h"
#include "support/decimal_text.h"

namespace {

constexpr uint32_t kDefaultSegments = 5;  // as the setup's download step

CCriticalSection g_outputLock;
UniqueKernelHandle g_finished;   // set when the download has reported its result
UniqueKernelHandle g_interrupt;  // set by Ctrl+C
int g_lastPercent = -1;
uint64_t g_lastReported = 0;

void Print(const std::wstring& line)
{
    const std::wstring text = line + L"\n";
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                         nullptr);
    std::string bytes(size > 0 ? size : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
    CLockGuard guard(g_outputLock);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::wstring Decimal(uint64_t value)
{
    // DecimalText takes signed values; file sizes stay far below 2^63.
    return DecimalText(static_cast<int64_t>(value));
}

int LogToConsole(CDownloader*, int32_t level, const wchar_t* text)
{
    std::wstring line = text;
    while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r')) line.pop_back();
    const wchar_t* tag = level >= kLogError ? L"error: " : level >= kLogWarning ? L"warning: " : L"";
    Print(L"log: " + std::wstring(tag) + line);
    return 0;
}

// Called with the downloader's file lock held: print little, and seldom.
int ProgressToConsole(CDownloader* downloader, int32_t stage, uint64_t bytes)
{
    if (stage == kStageDownloading) {
        const CUrlInfo* url = downloader->GetCurrentUrl();
        const uint64_t total = url ? url->contentLength : 0;
        if (total) {
            const int percent = static_cast<int>(bytes * 100 / total);
            if (percent == g_lastPercent) return 0;
            g_lastPercent = percent;
            Print(L"progress: " + Decimal(bytes) + L" of " + Decimal(total) + L" bytes (" + DecimalText(percent) +
                  L"%)");
        } else if (bytes - g_lastReported >= 1024 * 1024 || g_lastReported == 0) {
            g_lastReported = bytes;
            Print(L"progress: " + Decimal(bytes) + L" bytes");
        }
        return 0;
    }
    static const wchar_t* const kStages[] = {L"connecting", L"downloading", L"complete", L"failed"};
    if (stage >= 0 && stage <= kStageFailed)
        Print(L"stage: " + std::wstring(kStages[stage]) + L", " + Decimal(bytes) + L" bytes written");
    if (stage == kStageComplete || stage == kStageFailed) SetEvent(g_finished.Get());
    return 0;
}

BOOL WINAPI OnConsoleControl(DWORD type)
{
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
    SetEvent(g_interrupt.Get());
    return TRUE;
}

struct COptions {
    std::vector<std::wstring> urls;
    std::wstring out;
    uint32_t segments = kDefaultSegments;
    bool resume = false;
};

bool ParseCount(const std::wstring& text, uint32_t& value)
{
    if (text.empty() || text.size() > 4) return false;
    uint32_t result = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return false;
        result = result * 10 + static_cast<uint32_t>(c - L'0');
    }
    if (result == 0) return false;
    value = result;
    return true;
}

// Empty error text: the options are good.
std::wstring ParseOptions(int argc, wchar_t** argv, COptions& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::wstring argument = argv[i];
        if (argument == L"--out") {
            if (++i == argc) return L"--out needs a path";
            options.out = argv[i];
        } else if (argument == L"--segments") {
            if (++i == argc || !ParseCount(argv[i], options.segments))
                return L"--segments needs a number from 1 to 9999";
        } else if (argument == L"--continue") {
            options.resume = true;
        } else if (argument.size() > 1 && argument[0] == L'-') {
            return L"unknown option " + argument;
        } else {
            options.urls.push_back(argument);
        }
    }
    if (options.urls.empty()) return L"no URL given";
    if (options.out.empty()) return L"no --out PATH given";
    return std::wstring();
}

std::wstring FullPath(const std::wstring& path)
{
    const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (length == 0) return path;
    std::wstring full(length, L'\0');
    const DWORD written = GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
    if (written == 0 || written >= length) return path;
    full.resize(written);
    return full;
}

int Finish(EDownloadError result)
{
    Print(L"result: " + DecimalText(result));
    return result == kDownloadSuccess ? 0 : 1;
}

int Download(const COptions& options)
{
    const std::wstring out = FullPath(options.out);
    try {
        CDownloader downloader(options.urls.front(), out, false);
        for (size_t i = 1; i < options.urls.size(); ++i) downloader.AddUrl(options.urls[i]);
        downloader.SetMaxSegments(options.segments);
        downloader.SetResume(options.resume);
        downloader.SetLogLevel(kLogInfo);
        downloader.SetLogSink(&LogToConsole);
        downloader.SetProgressCallback(&ProgressToConsole);
        const EDownloadError started = downloader.Run();
        if (started != kDownloadSuccess) return Finish(started);
        const HANDLE events[] = {g_finished.Get(), g_interrupt.Get()};
        if (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
            Print(L"interrupted: stopping");
            downloader.Stop();
        }
        // The result is reported after busy is cleared: it is final here.
        const EDownloadError result = downloader.GetLastResult();
        if (downloader.GetResumedBytes() != 0) Print(L"resumed: " + Decimal(downloader.GetResumedBytes()) + L" bytes were there");
        if (result == kDownloadSuccess) Print(L"saved: " + downloader.GetTargetPath());
        return Finish(result);
    } catch (EDownloadError error) {
        // A URL or path the downloader refuses.
        Print(L"error: invalid URL or path");
        return Finish(error);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    COptions options;
    const std::wstring problem = ParseOptions(argc, argv, options);
    if (!problem.empty()) {
        Print(L"kxget: " + problem);
        Print(L"usage: kxget URL [ALTERNATE_URL...] --out PATH [--segments N] [--continue]");
        return 2;
    }
    g_finished.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    g_interrupt.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!g_finished || !g_interrupt) {
        Print(L"kxget: cannot create events");
        return 2;
    }
    SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
    return Download(options);
}

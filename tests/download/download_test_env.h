#pragma once

// What the downloader's Wine tests share: the servers that
// run_download_tests.sh started (from KX_* environment variables), their
// request logs, SHA-256 of files, and a downloader that records its log and
// progress and signals its end.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "download/downloader.h"
#include "framework/unique_handle.h"
#include "tests/test_text.h"

// A KX_* variable; fails the test (empty result) when it is not set.
std::wstring TestEnv(const wchar_t* name);
std::wstring Widen(const std::string& text);

// A text unique to the running test, for URLs whose server-side state
// (fault counters, log lines) must not mix with other tests'.
std::string UniqueTag();

// Hex SHA-256 of a file's content; empty when it cannot be read.
std::string FileSha256(const std::wstring& path);
bool FileExistsW(const std::wstring& path);

// One request as a server logged it: fields of a fault-server line
// ("key=value ..."), or of an nginx line as run_download_tests.sh formats it.
struct CLoggedRequest {
    double time = 0;        // seconds (fault server only)
    std::string target;     // path and query
    std::string range;      // Range header, empty when none
    int status = 0;
    std::string port;       // nginx only
    std::string proxy;      // X-Kx-Proxy header a proxy added, empty when none
    std::string line;
};
// Requests of a log whose line contains tag, in log order; logVariable names
// the fault server's log (KX_FAULT_LOG, or KX_ORIGIN_LOG of the proxy tests).
std::vector<CLoggedRequest> FaultRequests(const std::string& tag, const wchar_t* logVariable = L"KX_FAULT_LOG");
std::vector<CLoggedRequest> NginxRequests(const std::string& tag);
// Lines of any text file (a proxy's log) that contain needle.
size_t CountFileLines(const std::wstring& path, const std::string& needle);
// Polls the fault server's log until a request with tag satisfies predicate,
// or timeoutMs passes; true when one did.
template <typename Predicate>
bool WaitForFaultRequest(const std::string& tag, Predicate predicate, DWORD timeoutMs = 30000)
{
    const DWORD start = GetTickCount();
    for (;;) {
        for (const CLoggedRequest& request : FaultRequests(tag))
            if (predicate(request)) return true;
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(50);
    }
}

// What a downloader's log sink and progress callback saw.
struct CDownloadRecord {
    std::mutex mutex;
    std::vector<std::wstring> lines;
    std::vector<int32_t> stages;  // each change of stage
    uint64_t bytes = 0;           // of the latest progress call
    UniqueKernelHandle done{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    UniqueKernelHandle progressed{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    UniqueKernelHandle logged{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
};

// A downloader whose log sink and progress callback record what they see.
// The record outlives the object's own part: the callbacks reach it through
// a table, so calls that come while the base class stops its threads are
// dropped instead of touching a destroyed member.
class CTestDownloader : public CDownloader {
public:
    CTestDownloader(const std::wstring& url, const std::wstring& targetPath, bool ignoreProxy = false);
    ~CTestDownloader() override;

    // Waits until the completion notification (stage 2 or 3) and the
    // completion message that follows it arrived; false when they did not
    // within timeoutMs.
    bool WaitDone(DWORD timeoutMs = 120000);
    // Runs and waits; the result, or 12345 when the download did not end.
    int32_t RunToEnd(DWORD timeoutMs = 120000);

    std::vector<std::wstring> Lines() const;
    size_t CountLines(const std::wstring& needle) const;
    bool HasLine(const std::wstring& text) const;  // a line equal to text
    std::wstring AllLines() const;
    std::vector<int32_t> Stages() const;
    // Bytes reported by the latest progress call.
    uint64_t LastProgressBytes() const;
    // Waits until progress reports at least bytes; false after timeoutMs.
    bool WaitForProgress(uint64_t bytes, DWORD timeoutMs = 30000);

    using CDownloader::maxSegments;
    using CDownloader::retryInterval;

private:
    static int Progress(CDownloader* downloader, int32_t stage, uint64_t bytes);
    static int Log(CDownloader* downloader, int32_t level, const wchar_t* text);

    std::shared_ptr<CDownloadRecord> m_record;
};

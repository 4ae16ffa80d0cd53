#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "download/download_error.h"
#include "download/http_transport.h"
#include "download/log_format.h"
#include "download/output_file.h"
#include "download/resume_state.h"
#include "download/url_info.h"
#include "download/worker_thread.h"
#include "framework/sync.h"

class CDownloader;

// Progress stages passed to the progress callback.
constexpr int32_t kStageConnecting = 0;
constexpr int32_t kStageDownloading = 1;
constexpr int32_t kStageComplete = 2;
constexpr int32_t kStageFailed = 3;

// Log levels of the log sink.
constexpr int32_t kLogInfo = 1;
constexpr int32_t kLogWarning = 4;
constexpr int32_t kLogError = 5;

// Called as callback(downloader, stage, bytesWritten); the result is ignored,
// and an exception from it is logged and goes no further.
//
// Contract. Calls come from the download thread or a segment's worker
// thread, one at a time: every call runs under the file lock, so while one
// runs no segment writes a block, and the completion call (stage 2 or 3)
// runs before IsBusy turns false. Hence:
// - The callback must never block on a thread that may be waiting for the
//   downloader: the client's thread inside Stop, the destructor or an IsBusy
//   loop, or a window whose thread might be any of those. Hand the figures
//   over without waiting (post a message, store them for a timer to read);
//   never send a message and wait for its answer.
// - It must not call Stop, Run or the configuration operations, nor destroy
//   the downloader.
// - It may be slow: the download stays correct, only its writes wait.
//   Stop waits for a callback to return (a thread inside a callback is never
//   let go), so a slow callback delays a stop by as much.
using DownloadProgressCallback = int (*)(CDownloader* downloader, int32_t stage, uint64_t bytesWritten);
// Called as sink(downloader, level, text) from any of the downloader's
// threads, possibly at the same time; the result is ignored.
using DownloadLogSink = int (*)(CDownloader* downloader, int32_t level, const wchar_t* text);

// Fetches one file over HTTP into a local file, with several parallel
// byte-range transfers ("segments") when the server allows ranges.
//
// Threads: the client's thread configures, calls Run, IsBusy, GetLastResult,
// Stop and destroys. Run starts the download thread (ThreadMain), which probes
// the URLs, plans the segments and supervises them; each attempt of a segment
// runs on its own worker thread. The callbacks run on the download thread and
// the segment threads. The object must not be destroyed or stopped from a
// callback.
//
// Ownership: the downloader owns its URLs, segments, output file and session.
class CDownloader {
public:
    class CSegment;
    class CSegmentOwner;

#ifdef _WIN32
    // Downloads through WinINet.
    CDownloader(const std::wstring& url, const std::wstring& targetPath, bool ignoreProxy);
#endif
    // Downloads through transport, which must outlive the downloader.
    CDownloader(const std::wstring& url, const std::wstring& targetPath, bool ignoreProxy,
                CHttpTransport& transport);
    // Stops a running download and waits for all its threads.
    virtual ~CDownloader();
    CDownloader(const CDownloader&) = delete;
    CDownloader& operator=(const CDownloader&) = delete;

    // Opens hSession if none is open; true when it is open. Called by Run on
    // the client's thread while no download runs.
    virtual bool CreateSession();
    // Writes one block received by segment at its current position; true on success.
    virtual bool OnDownload(CSegment& segment, const uint8_t* data, uint32_t count);
    virtual void OnProgress(int32_t stage);
    virtual void OnProgress(EDownloadError result);
    virtual void OnProgress(CSegment& segment, uint64_t bytesWritten);

    // Configuration; those that can fail throw EDownloadError: kDownloadBusy
    // while a download runs, kDownloadInvalidArgument for a bad value.
    // A URL must begin with "http://" (any case) and have at most 260 characters.
    void AddUrl(const std::wstring& url);
    // 3 to 260 characters: a file, or an existing folder to put the URL's file name in.
    void SetTargetPath(const std::wstring& path);
    void SetMaxSegments(uint32_t count);
    void SetLogLevel(int32_t level);
    void SetProgressCallback(DownloadProgressCallback callback);
    void SetLogSink(DownloadLogSink sink);
    // A download that fails or is stopped keeps its "<name>.part" file and
    // a state file beside it ("<name>.part.state": URL, size, the server's
    // validator, the ranges written and flushed), and the next download of
    // the same URL to the same place fetches only the missing ranges, with
    // If-Range carrying the validator. A changed file (a 200 answer, another
    // size or validator), a state file that does not parse or names ranges
    // the file cannot hold start over; a server that gives no validator
    // (ETag or Last-Modified) or no ranges leaves nothing to resume. Every
    // segment's request then asks for a range with If-Range, from offset 0
    // too; a whole file or another validator in reply means the file changed
    // meanwhile: the download fails and keeps nothing.
    void SetResume(bool resume);

    // False once a download has ended: its completion call has returned and
    // no thread of it touches the object any more, so the client may destroy
    // it at once (whatever class derives from this one).
    bool IsBusy() const { return busy != 0; }
    EDownloadError GetLastResult() const { return lastResult; }
    // The URL that answered the probe, or nullptr before that.
    const CUrlInfo* GetCurrentUrl() const { return currentUrl.load(); }
    // The output file's path (resolved once the download has created it).
    // The file is written as this path + ".part" and takes this name only
    // when the download succeeds; after a failure or a stop neither exists.
    std::wstring GetTargetPath() const;
    // Bytes a resumed download found already written (0: it started afresh).
    uint64_t GetResumedBytes() const { return resumedBytes; }

    // Starts a download; returns at once with 0, or with the reason it could not start.
    EDownloadError Run();
    // Asks the download to stop and waits until it has ended.
    void Stop();
    // Waits up to timeout ms for each listed segment's thread; true while work
    // remains. With abort, a segment that has not ended is cancelled (its
    // request closed) and counts as remaining.
    bool WaitSegments(uint32_t timeout, bool abort);

protected:
    // Messages to the log sink, formatted as FormatLogText does: information
    // as it stands, warnings and errors prefixed "code: ".
    bool IsLogEnabled(int32_t level) const;
    void LogInfo(const wchar_t* format, std::initializer_list<CLogArg> args = {}) const;
    void LogWarning(int32_t code, const wchar_t* format, std::initializer_list<CLogArg> args = {}) const;
    void LogError(int32_t code, const wchar_t* format, std::initializer_list<CLogArg> args = {}) const;

    // Session and proxy discovery (Windows: download/create_session.cpp).
    void GetDefaultWebBrowser(std::wstring& name);
    bool GetFirefoxProxySettings(std::wstring& proxy);
    bool GetOperaProxySettings(std::wstring& proxy);

    // Download thread.
    static void ThreadEntry(void* downloader);
    void ThreadMain();
    EDownloadError ProbeUrls();
    // Connects to url and sends the probe's request (which a stop may close
    // meanwhile); true when its reply's headers have arrived.
    bool OpenProbe(const CUrlInfo& url);
    // Bytes the probe asks for: every file that would be one segment fits,
    // and a first segment of a larger one leaves at most minSegmentSize of
    // the probe's reply unread.
    uint64_t ProbeBytes() const { return 2 * minSegmentSize; }
    bool QueryFileInformation(HttpHandle request, CUrlInfo& url);
    bool OnCreateFilestream(CUrlInfo& url);
    EDownloadError DownloadSegments();
    void Supervise();
    // Closes the requests that calls may be blocked on (the probe's and every
    // segment's); stopRequested is set.
    void CancelTransfers();
    // Stop's end of a download whose thread it let go during the probe.
    void FinishReleasedDownload();

    // Resuming. The target path url's file would take (the folder case
    // joined with its file name); false when it has none.
    bool ResolveTargetPath(const CUrlInfo& url, std::wstring& path, std::wstring& folder, bool log);
    // Reads the state a broken download of url left; true (resumeState set)
    // when it is usable: same URL, a partial file of its size, bytes missing.
    bool LoadResumeState(const CUrlInfo& url);
    // Whether the probe's reply continues the partial file: a part from the
    // first missing byte, of the same size, with the same validator.
    bool ReplyContinues(HttpHandle request, uint32_t status, const CUrlInfo& url);
    // The caller holds fileLock. Flushes the file, then records what was
    // written before the flush as written (the state file).
    void CheckpointLocked();
    // The caller holds fileLock: the current download can be resumed later.
    bool ResumableLocked() const;

    std::wstring targetPath;
    uint32_t connectAttempts = 3;
    uint32_t retryInterval = 5000;   // ms
    uint32_t maxSegments = 10;
    uint64_t minSegmentSize = 1024000;
    std::atomic<int32_t> logLevel{kLogInfo};
    std::vector<std::unique_ptr<CUrlInfo>> urls;
    std::atomic<CUrlInfo*> currentUrl{nullptr};
    uint64_t bytesWritten = 0;       // fileLock
    COutputFile file;                // fileLock
    std::wstring partialPath;        // fileLock: the file being written, renamed to targetPath when whole
    std::atomic<uint32_t> stopRequested{0};
    std::atomic<uint32_t> busy{0};
    std::list<std::unique_ptr<CSegment>> segments;  // segmentsLock; changed also under handlesLock
    CHttpTransport& transport;
    CCriticalSection handlesLock;    // guards the values of hSession, probeRequest, the segments' requests
    CSharedHttpHandle hSession;
    CCriticalSection segmentsLock;
    mutable CCriticalSection fileLock;
    std::atomic<EDownloadError> lastResult{kDownloadSuccess};
    std::atomic<DownloadProgressCallback> progressCallback{nullptr};
    std::atomic<DownloadLogSink> logSink{nullptr};
    const bool ignoreProxy;

    // Resuming (see SetResume). Set on the download thread before the
    // output file exists; afterwards under fileLock.
    bool resumeEnabled = false;
    bool resuming = false;          // this download continues a partial file
    bool resumeRefused = false;     // the probe's reply showed the partial file is of no use
    CResumeState resumeState;       // the state read, then (fileLock) what is flushed
    CByteRanges unflushed;          // fileLock: written since the last flush
    uint64_t unflushedBytes = 0;    // fileLock
    uint64_t lastCheckpointTick = 0;  // fileLock
    std::wstring statePath;         // fileLock
    std::atomic<uint64_t> resumedBytes{0};

private:
    class CSegmentHost;

    void LogLine(int32_t level, const std::wstring& text) const;
    void CallProgress(int32_t stage);

    // The probe's connection and request, the download thread's until the
    // first segment takes both over; a stop may close the request.
    CHttpHandle probeConnection;
    CSharedHttpHandle probeRequest;
    std::unique_ptr<CSegmentHost> segmentHost;  // what the segments see of this downloader
    EDownloadError abandonedResult = kDownloadSuccess;  // a segment the server cannot serve
    bool fileChanged = false;        // download thread: a segment's reply was of another version
    CWakeSignal wakeSupervisor;      // a segment attempt ended, or a stop was asked for
    CWorkerThread downloadThread;
};

// Threading model of the downloader.
//
// The client's thread configures the downloader, calls Run, polls IsBusy,
// calls Stop and destroys it. Run starts the download thread (ThreadMain):
// it probes the URLs, creates the output file, plans the segments, starts one
// worker thread per segment attempt and supervises them until every segment
// has finished or a stop was requested; then it records the result and clears
// busy. No thread is ever terminated.
//
// Locks, taken in this order and never across a network call:
// - segmentsLock: the segment list and the start and restart of attempts;
//   held by Run, by the supervisor's visits and by WaitSegments.
// - handlesLock: the values of the handles that another thread may close
//   (the probe's request, each segment's request);
//   the list is changed under it too, so CancelTransfers can walk it.
// - fileLock, on its own: the output file, bytesWritten and the progress
//   callback, so blocks and progress reports never interleave.
//
// Stopping: stopRequested is set first, then the requests that calls may be
// blocked on are closed (a blocked WinINet call then returns). Every thread
// checks the flag before each network step and each read and write, so it
// ends promptly, and nothing it receives after the flag is written. A thread
// whose network call does not return when its request is closed (Wine's
// WinINet keeps waiting for a silent server) is let go after a short wait
// instead (see worker_thread.h): it holds no lock inside such a call, and
// leaves without touching the download when the call returns. If that is the
// download thread, Stop finishes the download in its place.
#include "download/downloader.h"

#include <algorithm>

#include "download/segment.h"
#include "download/segment_plan.h"
#include "download/target_path.h"
#ifdef _WIN32
#include "download/wininet_transport.h"
#endif

namespace {

constexpr size_t kMinPathLength = 3;
// Appended to the output file's name while the download runs.
constexpr wchar_t kPartialSuffix[] = L".part";
// A resumable download records what it wrote (after flushing it) at least
// this often, so that a run killed at any point loses little.
constexpr uint64_t kCheckpointBytes = 1024 * 1024;
constexpr uint64_t kCheckpointMs = 1000;
// State files are a few hundred bytes; anything far larger is no state file.
constexpr size_t kMaxStateFileSize = 256 * 1024;
// Attempts of one segment in a row that show the server cannot serve its
// range, after which the download gives up instead of asking forever.
constexpr uint32_t kMaxUnservedAttempts = 3;
// Longest pause of the supervisor between two visits while attempts run
// (an attempt that ends wakes it earlier).
constexpr uint32_t kSupervisionWaitMs = 1000;

}  // namespace

class CDownloader::CSegmentHost : public CSegmentOwner {
public:
    explicit CSegmentHost(CDownloader& downloader) : m_downloader(downloader) {}

    const std::atomic<uint32_t>& StopFlag() const override { return m_downloader.stopRequested; }
    bool WriteBlock(CSegment& segment, const uint8_t* data, uint32_t count) override
    {
        return m_downloader.OnDownload(segment, data, count);
    }
    void Log(int32_t level, int32_t code, const wchar_t* format, std::initializer_list<CLogArg> args) const override
    {
        if (level == kLogInfo)
            m_downloader.LogInfo(format, args);
        else
            m_downloader.LogError(code, format, args);
    }

private:
    CDownloader& m_downloader;
};

#ifdef _WIN32
CDownloader::CDownloader(const std::wstring& url, const std::wstring& targetPath, bool ignoreProxy)
    : CDownloader(url, targetPath, ignoreProxy, WinInetTransport())
{
}
#endif

CDownloader::CDownloader(const std::wstring& url, const std::wstring& targetPath, bool ignoreProxy,
                         CHttpTransport& transport)
    : transport(transport),
      hSession(transport, handlesLock),
      ignoreProxy(ignoreProxy),
      probeConnection(transport),
      probeRequest(transport, handlesLock),
      segmentHost(std::make_unique<CSegmentHost>(*this))
{
    AddUrl(url);
    SetTargetPath(targetPath);
}

CDownloader::~CDownloader()
{
    try {
        if (busy) Stop();
        downloadThread.Join();
        while (WaitSegments(300, true)) {
        }
        {
            CLockGuard guard(segmentsLock);
            std::list<std::unique_ptr<CSegment>> gone;
            {
                CLockGuard handles(handlesLock);
                gone.swap(segments);
            }
        }
        urls.clear();
        probeRequest.Close();
        probeConnection.Reset();
        hSession.Close();
        CLockGuard guard(fileLock);
        file.Close();
    } catch (...) {
        LogWarning(kDownloadDisposeFailed, L"CDownloader::~CDownloader, unexpected error on CDownloader instance dispose");
    }
    progressCallback = nullptr;
    logSink = nullptr;
}

void CDownloader::AddUrl(const std::wstring& url)
{
    if (busy) throw kDownloadBusy;
    if (!DownloadUrlRefusal(url).empty()) throw kDownloadInvalidArgument;
    urls.push_back(std::make_unique<CUrlInfo>(url));
}

void CDownloader::SetTargetPath(const std::wstring& path)
{
    if (busy) throw kDownloadBusy;
    if (!DownloadPathRefusal(path).empty()) throw kDownloadInvalidArgument;
    CLockGuard guard(fileLock);
    targetPath = path;
}

void CDownloader::SetMaxSegments(uint32_t count)
{
    if (busy) throw kDownloadBusy;
    maxSegments = count ? count : 1;
}

void CDownloader::SetResume(bool resume)
{
    if (busy) throw kDownloadBusy;
    resumeEnabled = resume;
}

void CDownloader::SetLogLevel(int32_t level) { logLevel = level; }
void CDownloader::SetProgressCallback(DownloadProgressCallback callback) { progressCallback = callback; }
void CDownloader::SetLogSink(DownloadLogSink sink) { logSink = sink; }

std::wstring CDownloader::GetTargetPath() const
{
    CLockGuard guard(fileLock);
    return targetPath;
}

// ---- Logging ----

bool CDownloader::IsLogEnabled(int32_t level) const { return logSink.load() != nullptr && level >= logLevel; }

void CDownloader::LogLine(int32_t level, const std::wstring& text) const
{
    const DownloadLogSink sink = logSink;
    if (!sink) return;
    try {
        sink(const_cast<CDownloader*>(this), level, text.c_str());
    } catch (...) {
        // A sink's failure is its own business.
    }
}

void CDownloader::LogInfo(const wchar_t* format, std::initializer_list<CLogArg> args) const
{
    if (IsLogEnabled(kLogInfo)) LogLine(kLogInfo, FormatLogText(format, args));
}

void CDownloader::LogWarning(int32_t code, const wchar_t* format, std::initializer_list<CLogArg> args) const
{
    if (IsLogEnabled(kLogWarning)) LogLine(kLogWarning, FormatLogText(L"%d: %s", {code, FormatLogText(format, args)}));
}

void CDownloader::LogError(int32_t code, const wchar_t* format, std::initializer_list<CLogArg> args) const
{
    if (IsLogEnabled(kLogError)) LogLine(kLogError, FormatLogText(L"%d: %s", {code, FormatLogText(format, args)}));
}

// ---- Progress ----

void CDownloader::CallProgress(int32_t stage)
{
    // The caller holds fileLock.
    const DownloadProgressCallback callback = progressCallback;
    if (!callback) return;
    try {
        callback(this, stage, bytesWritten);
    } catch (...) {
        LogError(kDownloadUnexpected, L"CDownloader::OnProgress, failed to expose progress event");
    }
}

void CDownloader::OnProgress(int32_t stage)
{
    {
        CLockGuard guard(fileLock);
        CallProgress(stage);
    }
    if (!IsLogEnabled(kLogInfo)) return;
    switch (stage) {
    case kStageConnecting: LogInfo(L"Connecting to server"); break;
    case kStageDownloading: LogInfo(L"Starting download"); break;
    case kStageComplete: LogInfo(L"Download complete"); break;
    case kStageFailed: LogInfo(L"Download Failed"); break;
    default: break;
    }
}

void CDownloader::OnProgress(EDownloadError result)
{
    lastResult = result;
    {
        CLockGuard guard(fileLock);
        CallProgress(result != kDownloadSuccess ? kStageFailed : kStageComplete);
    }
    if (result == kDownloadSuccess)
        LogInfo(L"Download complete successfully");
    else
        LogInfo(L"Download complete with errors, last ERROR: %d", {result});
}

void CDownloader::OnProgress(CSegment&, uint64_t)
{
    // Raised by OnDownload, which holds fileLock.
    CallProgress(kStageDownloading);
}

// ---- Output file ----

bool CDownloader::OnDownload(CSegment& segment, const uint8_t* data, uint32_t count)
{
    CLockGuard guard(fileLock);
    if (!file.Seek(segment.Position()) || !file.Write(data, count)) {
        lastResult = kDownloadWriteFailed;
        LogError(kDownloadWriteFailed, L"CDownloader::OnDownload, failed to write portion of data to the file");
        return false;
    }
    bytesWritten += count;
    if (ResumableLocked()) {
        unflushed.Add(segment.Position(), segment.Position() + count);
        unflushedBytes += count;
        const uint64_t now = SteadyMilliseconds();
        if (unflushedBytes >= kCheckpointBytes || now - lastCheckpointTick >= kCheckpointMs) CheckpointLocked();
    }
    OnProgress(segment, bytesWritten);
    return true;
}

bool CDownloader::ResumableLocked() const
{
    return resumeEnabled && file.IsOpen() && !statePath.empty() && resumeState.size != 0 &&
           resumeState.validatorKind != EValidatorKind::kNone;
}

void CDownloader::CheckpointLocked()
{
    lastCheckpointTick = SteadyMilliseconds();
    if (unflushed.Empty()) return;
    // Only bytes that reached the disk count as written: a run killed after
    // this point resumes over nothing that was lost.
    if (!file.Flush()) return;
    resumeState.written.Add(unflushed);
    unflushed.Clear();
    unflushedBytes = 0;
    const std::string text = FormatResumeState(resumeState);
    if (text.empty() || !ReplaceSmallFile(statePath, text))
        LogWarning(kDownloadWriteFailed, L"CDownloader, failed to record the progress in \"%s\"", {statePath});
}

bool CDownloader::ResolveTargetPath(const CUrlInfo& url, std::wstring& path, std::wstring& folder, bool log)
{
    path = GetTargetPath();
    if (path.size() <= kMinPathLength && !GetUserProfileFolder(path)) {
        if (log)
            LogError(kDownloadFileFailed,
                     L"CDownloader::OnCreateFilestream, failed Expand Environment Strings USERPROFILE");
        return false;
    }
    if (FolderExists(path)) {
        // The name comes from the server's side: it must not lead out of the folder.
        const std::wstring refused = CheckDownloadFileName(url.fileName);
        if (!refused.empty()) {
            if (log)
                LogError(kDownloadFileFailed,
                         L"CDownloader::OnCreateFilestream, refused the file name \"%s\" of the URL: %s",
                         {url.fileName, refused});
            return false;
        }
        folder = path;
        path = JoinPath(path, url.fileName);
    } else {
        folder = ParentFolder(path);
    }
    return true;
}

bool CDownloader::LoadResumeState(const CUrlInfo& url)
{
    resuming = false;
    std::wstring path;
    std::wstring folder;
    if (!resumeEnabled || !ResolveTargetPath(url, path, folder, false)) return false;
    const std::wstring partial = path + kPartialSuffix;
    const std::wstring state = ResumeStatePath(partial);
    std::string text;
    if (!ReadSmallFile(state, kMaxStateFileSize, text)) return false;
    CResumeState read;
    uint64_t partialSize = 0;
    if (!ParseResumeState(text, read)) {
        LogInfo(L"Resume state \"%s\" does not parse: starting over", {state});
        return false;
    }
    if (read.url != url.url) {
        LogInfo(L"Resume state \"%s\" is of another URL: starting over", {state});
        return false;
    }
    // The partial file is sized up front: one of another size cannot hold
    // the ranges the state names.
    if (!GetFileLength(partial, partialSize) || partialSize != read.size) {
        LogInfo(L"Resume state \"%s\" names ranges \"%s\" does not hold: starting over", {state, partial});
        return false;
    }
    if (read.written.Missing(read.size).empty()) return false;
    resumeState = std::move(read);
    resuming = true;
    return true;
}

bool CDownloader::ReplyContinues(HttpHandle request, uint32_t status, const CUrlInfo& url)
{
    if (status != 206) return false;
    const uint64_t first = resumeState.written.Missing(resumeState.size).front().start;
    std::wstring text;
    CContentRange range;
    if (!transport.QueryHeaderText(request, HttpTextHeader::kContentRange, 80, text) ||
        !ParseContentRange(text, range) || range.first != first || range.size != resumeState.size)
        return false;
    std::wstring validator;
    return ChooseValidator(url.etag, url.lastModifiedText, validator) == resumeState.validatorKind &&
           validator == resumeState.validator;
}

bool CDownloader::OnCreateFilestream(CUrlInfo& url)
{
    std::wstring path;
    std::wstring folder;
    if (!ResolveTargetPath(url, path, folder, true)) return false;
    if (!FolderExists(folder)) {
        LogError(kDownloadFileFailed, L"CDownloader::OnCreateFilestream, no \"%s\" Directory exists", {folder});
        return false;
    }
    CLockGuard guard(fileLock);
    targetPath = path;
    // Written under a name of its own and renamed when complete: a file under
    // the final name is always a whole one. An older file of that name goes
    // now, as it would have been overwritten.
    partialPath = path + kPartialSuffix;
    if (!RemoveFile(path)) {
        LogError(kDownloadFileFailed, L"CDownloader::OnCreateFilestream, failed to open \"%s\" file", {path});
        return false;
    }
    statePath = resumeEnabled ? ResumeStatePath(partialPath) : std::wstring();
    unflushed.Clear();
    unflushedBytes = 0;
    lastCheckpointTick = SteadyMilliseconds();
    if (resuming) {
        if (file.Open(partialPath)) {
            bytesWritten = resumeState.written.Bytes();
            resumedBytes = bytesWritten;
            LogInfo(L"Resuming \"%s\": %I64u of %I64u bytes are there", {partialPath, bytesWritten, resumeState.size});
            return true;
        }
        resuming = false;
    }
    // A state of an earlier download goes before the file it describes.
    if (!statePath.empty() && !RemoveFile(statePath)) statePath.clear();
    resumeState = CResumeState();
    if (!statePath.empty()) {
        resumeState.url = url.url;
        resumeState.size = url.acceptsRanges ? url.contentLength : 0;
        resumeState.validatorKind = ChooseValidator(url.etag, url.lastModifiedText, resumeState.validator);
    }
    // Sized up front, so that blocks land at their offsets in any order.
    bool created = file.Create(partialPath);
    if (created && url.contentLength != 0) {
        static const uint8_t kZero = 0;
        created = file.Seek(url.contentLength - 1) && file.Write(&kZero, 1);
    }
    if (!created) {
        file.Close();
        RemoveFile(partialPath);
        LogError(kDownloadFileFailed, L"CDownloader::OnCreateFilestream, failed to open \"%s\" file", {partialPath});
        return false;
    }
    if (!file.Close() || !file.Open(partialPath)) {
        file.Close();
        RemoveFile(partialPath);
        LogError(kDownloadFileFailed, L"CDownloader::OnCreateFilestream, failed to re-open a file");
        return false;
    }
    return true;
}

// ---- Run and Stop ----

EDownloadError CDownloader::Run()
{
    if (busy) {
        LogWarning(kDownloadBusy,
                   L"CDownloader::Run, Download Accelarator is busy. It's currently executing a download task.");
        lastResult = kDownloadBusy;
        return kDownloadBusy;
    }
    // The previous download thread may still be reporting its result.
    downloadThread.Join();
    CLockGuard guard(segmentsLock);
    try {
        stopRequested = 0;
        lastResult = kDownloadSuccess;
        if (!CreateSession()) {
            LogError(kDownloadSessionFailed, L"CDownloader::Run, failed to create new internet session.");
            lastResult = kDownloadSessionFailed;
            return kDownloadSessionFailed;
        }
        {
            CLockGuard file(fileLock);
            bytesWritten = 0;
        }
        currentUrl = nullptr;
        abandonedResult = kDownloadSuccess;
        fileChanged = false;
        busy = 1;
        if (!downloadThread.Start(&CDownloader::ThreadEntry, this)) {
            busy = 0;
            LogError(kDownloadUnexpected, L"CDownloader::Run, unexpected Error caught on start main download thread.");
            lastResult = kDownloadUnexpected;
            return kDownloadUnexpected;
        }
        return kDownloadSuccess;
    } catch (...) {
        busy = 0;
        lastResult = kDownloadUnexpected;
        LogError(kDownloadUnexpected, L"CDownloader::Run, unexpected Error caught on start new download.");
        return kDownloadUnexpected;
    }
}

void CDownloader::Stop()
{
    stopRequested = 1;
    CancelTransfers();
    wakeSupervisor.Set();
    for (;;) {
        const bool remaining = WaitSegments(500, true);
        if (!busy) break;
        // No segment left to wait for: the download thread is probing or
        // finishing; wait for it rather than spin.
        if (!remaining && !downloadThread.Wait(500) && downloadThread.Release()) {
            FinishReleasedDownload();
            break;
        }
        CancelTransfers();
    }
}

void CDownloader::FinishReleasedDownload()
{
    // The download thread was let go inside the probe: no file is open and
    // no segment runs yet, and the thread touches neither probe handle again.
    probeRequest.Close();
    probeConnection.Reset();
    lastResult = kDownloadStopped;
    OnProgress(kDownloadStopped);
    stopRequested.exchange(0);
    busy.exchange(0);
}

bool CDownloader::WaitSegments(uint32_t timeout, bool abort)
{
    CLockGuard guard(segmentsLock);
    for (const auto& segment : segments) {
        if (segment->Wait(timeout)) {
            if (abort || segment->Result().status >= 0) continue;
            return true;
        }
        // A blocked attempt returns once its request is closed, or is let
        // go; it is never killed.
        if (abort) {
            segment->Cancel();
            if (segment->ReleaseAttempt()) {
                // The others were cancelled as long ago: no more waiting for them.
                timeout = 0;
                continue;
            }
        }
        return true;
    }
    return false;
}

void CDownloader::CancelTransfers()
{
    // Taken under the lock, closed by their owners outside it, as the list goes.
    std::list<CHttpHandle> closing;
    CLockGuard guard(handlesLock);
    for (const auto& segment : segments)
        if (HttpHandle request = segment->TakeRequestLocked()) closing.emplace_back(transport).Reset(request);
    if (HttpHandle request = probeRequest.ReleaseLocked()) closing.emplace_back(transport).Reset(request);
}

// ---- Download thread ----

void CDownloader::ThreadEntry(void* downloader) { static_cast<CDownloader*>(downloader)->ThreadMain(); }

void CDownloader::ThreadMain()
{
    EDownloadError result = kDownloadUnexpected;
    try {
        result = ProbeUrls();
        if (stopRequested) {
            result = kDownloadStopped;
        } else if (result != kDownloadSuccess) {
            LogError(kDownloadUnexpected, L"No connection available, breaking...");
        } else {
            result = DownloadSegments();
        }
        CLockGuard guard(fileLock);
        // What a later run may resume: everything written, flushed first.
        bool keep = false;
        // The bytes of a version the server no longer holds are of no use.
        if (result != kDownloadSuccess && ResumableLocked() && !fileChanged) {
            CheckpointLocked();
            keep = unflushed.Empty() && !resumeState.written.Empty();
        }
        // A file that does not close cleanly may have lost data: not a success.
        if (file.IsOpen() && !file.Close()) {
            result = kDownloadReleaseFailed;
            keep = false;
            LogError(kDownloadReleaseFailed, L"CDownloader::ThreadMain, failed to release internet connection on exit...");
        }
        if (!partialPath.empty()) {
            // Only a whole file takes the final name; anything less goes,
            // unless a later run can resume it.
            if (result == kDownloadSuccess && !MoveFileReplacing(partialPath, targetPath)) {
                result = kDownloadReleaseFailed;
                LogError(kDownloadReleaseFailed, L"CDownloader::ThreadMain, failed to rename \"%s\" to \"%s\"",
                         {partialPath, targetPath});
            }
            if (keep) {
                LogInfo(L"Kept \"%s\" to resume: %I64u of %I64u bytes written", {partialPath,
                        resumeState.written.Bytes(), resumeState.size});
            } else {
                if (result != kDownloadSuccess) RemoveFile(partialPath);
                if (!statePath.empty()) RemoveFile(statePath);
            }
            partialPath.clear();
        }
    } catch (const CThreadReleased&) {
        throw;  // Stop has finished the download
    } catch (...) {
        result = kDownloadUnexpected;
        LogError(kDownloadReleaseFailed, L"CDownloader::ThreadMain, unexpected error occured in the main download thread...");
    }
    try {
        // Nothing of this download may outlive busy: after an unexpected
        // failure, end any attempt still running.
        bool running = false;
        {
            CLockGuard guard(segmentsLock);
            for (const auto& segment : segments) running = running || !segment->Wait(0);
        }
        if (running) {
            stopRequested = 1;
            CancelTransfers();
            while (WaitSegments(kSupervisionWaitMs, true)) {
            }
        }
        probeRequest.Close();
        probeConnection.Reset();
    } catch (...) {
    }
    // The completion call comes before busy clears: a client that sees busy
    // clear may destroy the object at once, derived part first, so nothing
    // of it may be touched after that.
    lastResult = result;
    OnProgress(result);
    stopRequested.exchange(0);
    busy.exchange(0);
}

EDownloadError CDownloader::ProbeUrls()
{
    EDownloadError result = kDownloadUnexpected;
    for (const auto& candidate : urls) {
        if (result == kDownloadSuccess) break;
        CUrlInfo& url = *candidate;
        probeRequest.Close();
        probeConnection.Reset();
        if (stopRequested) {
            result = kDownloadStopped;
            break;
        }
        result = kDownloadUnexpected;
        bool freshOnly = false;  // the partial file proved to be of no use
        for (uint32_t attempt = 0; attempt < connectAttempts; ++attempt) {
            if (stopRequested) {
                result = kDownloadStopped;
                break;
            }
            if (!probeRequest) {
                resuming = false;
                if (!freshOnly) LoadResumeState(url);
                OnProgress(kStageConnecting);
                LogInfo(L"Connecting to internet resource, szUrl: %s", {url.url});
                const bool opened = OpenProbe(url);
                if (stopRequested) {
                    result = kDownloadStopped;
                    break;
                }
                if (!opened) {
                    probeRequest.Close();
                    probeConnection.Reset();
                }
            }
            if (probeRequest) {
                LogInfo(L"Getting file information, szUrl: %s", {url.url});
                if (QueryFileInformation(probeRequest.Get(), url)) {
                    result = kDownloadSuccess;
                    currentUrl = &url;
                    break;
                }
                if (resumeRefused) {
                    // Not a failed attempt: the same URL is asked again, afresh.
                    LogInfo(L"The file changed on the server since the partial download: starting over");
                    resumeRefused = false;
                    resuming = false;
                    freshOnly = true;
                    probeRequest.Close();
                    probeConnection.Reset();
                    --attempt;
                    continue;
                }
            } else {
                LogWarning(kDownloadUnexpected, L"Failed establishing connection, attempt #%d", {attempt});
            }
        }
        if (result == kDownloadStopped) break;
    }
    return result;
}

bool CDownloader::OpenProbe(const CUrlInfo& url)
{
    // Made as a segment makes its request, with the downloader as context.
    const uintptr_t context = reinterpret_cast<uintptr_t>(this);
    const uint16_t port = url.Port();
    if (port == 0) return false;
    probeConnection.Reset(
        transport.Connect(hSession.Get(), url.HostName(), port, url.UserName(), url.Password(), context));
    if (!probeConnection) return false;
    const HttpHandle opened = transport.OpenRequest(probeConnection.Get(), url.object, context);
    if (!opened || !probeRequest.Publish(opened, stopRequested)) return false;
    CHttpTransport* const sender = &transport;
    const HttpHandle request = probeRequest.Get();
    std::wstring headers = ProbeRangeHeader(ProbeBytes());
    if (resuming) {
        // The probe asks for the first missing bytes, and only of the very
        // version of the file the partial one holds.
        const CByteRange gap = resumeState.written.Missing(resumeState.size).front();
        const uint64_t last = std::min(gap.end, gap.start + ProbeBytes()) - 1;
        headers = FormatLogText(L"Range: bytes=%I64u-%I64u", {gap.start, last}) + L"\r\n" + IfRangeHeader(resumeState);
    }
    // Nothing of the downloader in the call: Stop may let this thread go
    // while it waits (the request is the downloader's to close).
    return BlockingCall([sender, request, &headers] { return sender->SendRequest(request, headers); }, [](bool) {});
}

bool CDownloader::QueryFileInformation(HttpHandle request, CUrlInfo& url)
{
    uint32_t status = 0;
    if (!transport.QueryStatusCode(request, status)) {
        LogError(kDownloadQueryFailed,
                 L"CDownloader::QueryFileInformation, query failed for a status code, WIN_INET_ERROR: %d, braking...",
                 {transport.LastError()});
        return false;
    }
    url.statusCode = static_cast<int32_t>(status);
    std::wstring text;
    // The first bytes of an empty file cannot be served ("bytes */0"): the
    // file is there, and empty.
    if (status == 416 && transport.QueryHeaderText(request, HttpTextHeader::kContentRange, 80, text) &&
        IsEmptyResourceRange(text)) {
        url.contentLength = 0;
        url.acceptsRanges = false;
        return true;
    }
    if (status != 200 && status != 206) {
        LogError(kDownloadBadStatus,
                 L"CDownloader::OnQueryFileInformation, invalid server responce, HTTP status code: %d, braking...",
                 {status});
        return false;
    }

    // The validators, for If-Range (Last-Modified as the server wrote it).
    if (!transport.QueryHeaderText(request, HttpTextHeader::kETag, 256, url.etag)) url.etag.clear();
    if (!transport.QueryHeaderText(request, HttpTextHeader::kLastModified, 64, url.lastModifiedText))
        url.lastModifiedText.clear();
    if (resuming && !ReplyContinues(request, status, url)) {
        resumeRefused = true;
        return false;
    }
    const uint64_t firstAsked = resuming ? resumeState.written.Missing(resumeState.size).front().start : 0;

    url.contentLength = 0;
    // The probe asked for the first bytes only: a part of the file tells its
    // size in Content-Range, and shows that the server serves ranges.
    if (status == 206) {
        CContentRange range;
        if (!transport.QueryHeaderText(request, HttpTextHeader::kContentRange, 80, text) ||
            !ParseContentRange(text, range) || range.first != firstAsked) {
            LogError(kDownloadBadStatus,
                     L"CDownloader::QueryFileInformation, invalid Content-Range \"%s\" for the first bytes, braking...",
                     {text});
            return false;
        }
        url.contentLength = range.size;
    } else if (!transport.QueryHeaderText(request, HttpTextHeader::kContentLength, 16, text)) {
        LogWarning(kDownloadQueryFailed,
                   L"CDownloader::QueryFileInformation, failed to get content length for request, WIN_INET_ERROR: %d",
                   {transport.LastError()});
    } else if (!ParseContentLength(text, url.contentLength)) {
        // Junk is no length: the file is then read to the end of the data.
        url.contentLength = 0;
        LogWarning(kDownloadQueryFailed, L"CDownloader::QueryFileInformation, invalid content length \"%s\"", {text});
    }

    // Whether ranges are served shows in the reply itself (a part, or the
    // whole file for a range); the header is read for the log.
    url.acceptsRanges = status == 206;
    if (!transport.QueryHeaderText(request, HttpTextHeader::kAcceptRanges, 36, text)) {
        LogWarning(kDownloadQueryFailed,
                   L"CDownloader::QueryFileInformation, query failed for Accept Ranges parameter, WIN_INET_ERROR: %d",
                   {transport.LastError()});
    } else if (!IsBytesRangeUnit(text)) {
        LogWarning(kDownloadUnexpected,
                   L"CDownloader::QueryFileInformation, the target server resource \"%s\" doesn't support ranges",
                   {text});
    }
    if (!transport.QueryLastModified(request, url.lastModified))
        LogWarning(kDownloadQueryFailed,
                   L"CDownloader::QueryFileInformation, query failed for Last Modified parameter, WIN_INET_ERROR: %d",
                   {transport.LastError()});
    return true;
}

EDownloadError CDownloader::DownloadSegments()
{
    CUrlInfo& url = *currentUrl.load();
    if (!OnCreateFilestream(url)) return kDownloadFileFailed;
    if (url.statusCode == 416) return kDownloadSuccess;  // an empty file: nothing to fetch

    std::vector<CSegmentRange> plan;
    {
        CLockGuard guard(fileLock);
        if (resuming) {
            for (const CByteRange& range :
                 PlanMissingRanges(resumeState.written.Missing(resumeState.size), minSegmentSize, maxSegments))
                plan.push_back({range.start, range.end});
        } else {
            plan = PlanSegments(url.contentLength, url.acceptsRanges, minSegmentSize, maxSegments);
        }
        // Every range of a download that may be resumed is asked of one
        // version of the file only.
        url.ifRange = ResumableLocked() ? IfRangeHeader(resumeState) : std::wstring();
    }
    LogInfo(L"");
    LogInfo(L"%d segments will be used.\n", {plan.size()});
    if (const uint32_t limit = ConnectionLimitFor(plan.size())) {
        if (!transport.SetMaxConnections(limit, false))
            LogError(kDownloadUnexpected, L"CDownloader::ThreadMain, failed to set INTERNET_OPTION_MAX_CONNS_PER_SERVER, %s",
                     {transport.LastErrorText()});
        if (!transport.SetMaxConnections(limit, true))
            LogError(kDownloadUnexpected,
                     L"CDownloader::ThreadMain, failed to set INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER, %s",
                     {transport.LastErrorText()});
    }

    const CSegment::CShared shared{*segmentHost, transport, handlesLock, wakeSupervisor, hSession.Get(), ProbeBytes()};
    {
        CLockGuard guard(segmentsLock);
        {
            std::list<std::unique_ptr<CSegment>> planned;
            for (size_t i = 0; i < plan.size(); ++i)
                planned.push_back(
                    std::make_unique<CSegment>(static_cast<int32_t>(i + 1), plan[i].start, plan[i].end, url, shared));
            CLockGuard handles(handlesLock);
            segments.swap(planned);
        }
        // The first segment reads the reply the probe already holds.
        segments.front()->TakeOverProbe(probeConnection.Release(), probeRequest.Release());
        for (const auto& segment : segments) {
            if (stopRequested) break;
            if (!segment->Start()) {
                LogError(kDownloadUnexpected,
                         L"CDownloader::ThreadMain, failed to create a new thread for a new Segment. Will try later...");
                segment->StartFailed();
            }
        }
    }

    Supervise();

    if (abandonedResult != kDownloadSuccess) return abandonedResult;
    if (stopRequested) return kDownloadStopped;
    CLockGuard guard(segmentsLock);
    for (const auto& segment : segments) {
        const EDownloadError status = segment->Result().status;
        if (status != kDownloadSuccess) return status;
    }
    return kDownloadSuccess;
}

void CDownloader::Supervise()
{
    for (;;) {
        uint32_t pause = 0;  // the earliest restart still due; 0: none waits
        bool finished;
        {
            CLockGuard guard(segmentsLock);
            try {
                for (auto it = segments.begin(); it != segments.end() && !stopRequested;) {
                    CSegment& segment = **it;
                    if (!segment.Wait(0)) {
                        ++it;
                        continue;
                    }
                    // The attempt's thread has ended: its outcome is the supervisor's to read.
                    const CAttemptResult attempt = segment.Result();
                    if (attempt.status >= 0) {
                        std::unique_ptr<CSegment> done;
                        {
                            CLockGuard handles(handlesLock);
                            done = std::move(*it);
                            it = segments.erase(it);
                        }
                        continue;
                    }
                    if (attempt.status == kDownloadWriteFailed) {
                        stopRequested = 1;
                        break;
                    }
                    if (attempt.resourceChanged) {
                        LogError(attempt.status,
                                 L"CDownloader::ThreadMain, Segment %d: the resource changed since the probe, giving up",
                                 {segment.Number()});
                        abandonedResult = attempt.status;
                        fileChanged = true;
                        stopRequested = 1;
                        break;
                    }
                    if (attempt.unservedAttempts >= kMaxUnservedAttempts) {
                        LogError(attempt.status,
                                 L"CDownloader::ThreadMain, Segment %d: the server does not deliver the range from "
                                 L"%I64u, giving up",
                                 {segment.Number(), segment.Position()});
                        abandonedResult = attempt.status;
                        stopRequested = 1;
                        break;
                    }
                    const uint64_t now = SteadyMilliseconds();
                    const CRestartDecision decision =
                        DecideRestart(attempt.status, attempt.progressed, now - attempt.endTick, retryInterval);
                    if (decision.restartNow) {
                        if (!segment.Restart()) {
                            segment.StartFailed();
                            LogError(kDownloadUnexpected, L"CDownloader::ThreadMain, failed to create a new thread for "
                                                          L"the failed Segment. Will try later...");
                            pause = pause ? std::min(pause, retryInterval) : retryInterval;
                        }
                    } else {
                        pause = pause ? std::min(pause, decision.pauseMs) : decision.pauseMs;
                    }
                    ++it;
                }
            } catch (...) {
                LogError(kDownloadUnexpected,
                         L"CDownloader::ThreadMain, unexpected error occured, while waiting for a segment completion");
                stopRequested = 1;
            }
            finished = segments.empty();
        }
        if (stopRequested || finished) break;
        // Woken early when an attempt ends or a stop is asked for.
        wakeSupervisor.Wait(pause ? std::max<uint32_t>(pause, 1) : kSupervisionWaitMs);
    }
    if (stopRequested) {
        CancelTransfers();
        while (WaitSegments(kSupervisionWaitMs, true)) {
        }
    }
}

// One attempt of a segment runs on its own worker thread (see downloader.cpp
// for the threading model). The worker owns the segment while it runs; only
// hRequest may be closed by a stopping thread, and that is what makes a
// blocked send or read return.
#include "download/segment.h"

#include <algorithm>
#include <chrono>

#include "download/segment_plan.h"

namespace {
// WinINet's ERROR_INTERNET_INVALID_URL, for a URL whose port is no number.
constexpr uint32_t kInvalidUrlError = 12005;
// "bytes FIRST-LAST/SIZE" with three 64-bit numbers fits.
constexpr size_t kContentRangeCapacity = 80;
// The validators' room, as the probe reads them.
constexpr size_t kETagCapacity = 256;
constexpr size_t kLastModifiedCapacity = 64;
}

uint64_t SteadyMilliseconds()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

int64_t UnixSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

CDownloader::CSegment::CSegment(int32_t number, uint64_t start, uint64_t end, CUrlInfo& url, const CShared& shared)
    : number(number),
      start(start),
      end(end),
      url(url),
      owner(shared.owner),
      transport(shared.transport),
      attemptEnded(shared.attemptEnded),
      session(shared.session),
      probeBytes(shared.probeBytes),
      startTime(UnixSeconds()),
      lastAttemptEnd(startTime),
      hConnect(shared.transport),
      hRequest(shared.transport, shared.handlesLock),
      lastAttemptEndTick(SteadyMilliseconds())
{
}

CDownloader::CSegment::~CSegment()
{
    hThread.Join();
    hRequest.Close();
    hConnect.Reset();
}

void CDownloader::CSegment::TakeOverProbe(HttpHandle connection, HttpHandle request)
{
    hConnect.Reset(connection);
    hRequest.Publish(request, owner.StopFlag());
}

bool CDownloader::CSegment::Start() { return hThread.Start(&CSegment::ThreadEntry, this, &attemptEnded); }

bool CDownloader::CSegment::Restart()
{
    ++attempts;
    return Start();
}

void CDownloader::CSegment::StartFailed()
{
    status = kDownloadUnexpected;
    lastAttemptEndTick = SteadyMilliseconds();
}

CAttemptResult CDownloader::CSegment::Result() const
{
    CAttemptResult result;
    result.status = status;
    result.progressed = received != 0;
    result.resourceChanged = resourceChanged;
    result.unservedAttempts = unservedAttempts;
    result.endTick = lastAttemptEndTick;
    return result;
}

bool CDownloader::CSegment::ReleaseAttempt()
{
    if (!hThread.Release()) return false;
    status = kDownloadStopped;
    return true;
}

void CDownloader::CSegment::ThreadEntry(void* segment)
{
    auto* self = static_cast<CSegment*>(segment);
    try {
        self->Transfer();
    } catch (const CThreadReleased&) {
        throw;  // the segment is no longer this thread's
    } catch (...) {
        self->status = kDownloadUnexpected;
    }
}

void CDownloader::CSegment::Transfer()
{
    if (StopRequested()) {
        status = kDownloadStopped;
        return;
    }
    if (attempts != 0) {
        start += received;
        received = 0;
        status = kDownloadSuccess;
        hRequest.Close();
        hConnect.Reset();
    } else {
        startTime = UnixSeconds();
    }
    try {
        LogInfo(L"Segment %d: creating connection...", {number});
        if (Connect()) {
            // The attempt's own: a thread let go inside a read keeps it alive.
            const std::shared_ptr<uint8_t[]> buffer(new uint8_t[bufferSize]);
            LogInfo(L"Segment %d: starting download...", {number});
            rangeContinues = false;
            ReadLoop(buffer);
            if (rangeContinues) {
                start += received;
                received = 0;
                hRequest.Close();
                hConnect.Reset();
                if (Connect()) ReadLoop(buffer);
            }
            if (!StopRequested()) LogInfo(L"Segment %d: download complete", {number});
        }
    } catch (const CThreadReleased&) {
        throw;
    } catch (...) {
        status = kDownloadReadFailed;
        LogError(kDownloadReadFailed, L"Segment %d: unexpected error occurred, while downloading internet resource.",
                       {number});
    }
    // The attempt's connection is of no further use: a restart opens its own.
    hRequest.Close();
    hConnect.Reset();
    if (received != 0) unservedAttempts = 0;
    lastAttemptEnd = UnixSeconds();
    lastAttemptEndTick = SteadyMilliseconds();
}

bool CDownloader::CSegment::Connect()
{
    const std::atomic<uint32_t>& stop = owner.StopFlag();
    if (stop) {
        status = kDownloadStopped;
        return false;
    }
    rangeRequested = false;
    ifRangeSent = false;
    discard = 0;
    replyLength = 0;
    replyBytes = 0;
    partialReply = false;
    onProbeReply = static_cast<bool>(hRequest);
    try {
        // The first attempt of the first segment reads the probe's reply.
        if (onProbeReply) return CheckReply();
        // The URL's own port: the probe reached the server there.
        const uint16_t port = url.Port();
        if (port != 0)
            hConnect.Reset(transport.Connect(session, url.HostName(), port, url.UserName(), url.Password(),
                                             reinterpret_cast<uintptr_t>(this)));
        if (!hConnect) {
            status = kDownloadConnectFailed;
            LogError(kDownloadConnectFailed, L"Segment %d: failed to create new connection, WIN_INET_ERROR:%d",
                           {number, port != 0 ? transport.LastError() : kInvalidUrlError});
            return false;
        }
        if (stop) {
            status = kDownloadStopped;
            return false;
        }
        const HttpHandle opened = transport.OpenRequest(hConnect.Get(), url.object, reinterpret_cast<uintptr_t>(this));
        if (!opened) {
            status = kDownloadRequestFailed;
            LogError(kDownloadRequestFailed, L"Segment %d: failed to open new Http request, WIN_INET_ERROR:%d",
                           {number, transport.LastError()});
            return false;
        }
        if (!hRequest.Publish(opened, stop)) {
            status = kDownloadStopped;
            return false;
        }
        // A server without ranges sends the whole resource again; the bytes
        // an earlier attempt wrote are read past, not written twice. A
        // download tied to one version of the file asks for a range even
        // from offset 0, with If-Range: a plain request would be answered
        // with whatever version the server holds now.
        ifRangeSent = url.acceptsRanges && !url.ifRange.empty();
        std::wstring header = ifRangeSent ? ExplicitRangeHeader(start, end) + L"\r\n" + url.ifRange
                              : url.acceptsRanges ? RangeHeader(start, end)
                                                  : std::wstring();
        rangeRequested = !header.empty();
        if (!url.acceptsRanges) discard = start;
        if (stop) {
            status = kDownloadStopped;
            return false;
        }
        const HttpHandle request = hRequest.Get();
        CHttpTransport* const sender = &transport;
        if (!BlockingCall([sender, request, &header] { return sender->SendRequest(request, header); },
                          [](bool) {})) {
            if (stop) {
                status = kDownloadStopped;
                return false;
            }
            status = kDownloadSendFailed;
            LogError(kDownloadSendFailed, L"Segment %d: failed to send Http request, WIN_INET_ERROR:%d",
                           {number, transport.LastError()});
            return false;
        }
        if (stop) {
            status = kDownloadStopped;
            return false;
        }
        return CheckReply();
    } catch (const CThreadReleased&) {
        throw;
    } catch (...) {
        status = kDownloadUnexpected;
        LogError(kDownloadUnexpected, L"Segment %d: Unexpected critical error while creating connection to server",
                       {number});
        return false;
    }
}

bool CDownloader::CSegment::CheckReply()
{
    const HttpHandle request = hRequest.Get();
    uint32_t code = 0;
    if (!transport.QueryStatusCode(request, code)) {
        status = kDownloadQueryFailed;
        LogError(kDownloadQueryFailed, L"Segment %d: query failed for a status code, WIN_INET_ERROR: %d",
                       {number, transport.LastError()});
        return false;
    }
    // The whole resource in answer to a range would land at the wrong
    // offset; 416 says the range lies beyond the resource.
    const bool wholeForRange = rangeRequested && code == 200;
    if (wholeForRange && ifRangeSent) {
        // If-Range's answer when the validator no longer matches.
        status = kDownloadBadStatus;
        resourceChanged = true;
        LogError(kDownloadBadStatus, L"Segment %d: the server sent the whole file for If-Range: the file changed",
                 {number});
        return false;
    }
    if ((code != 200 && code != 206) || wholeForRange) {
        status = kDownloadBadStatus;
        if (wholeForRange || code == 416) ++unservedAttempts;
        LogError(kDownloadBadStatus, L"Segment %d: Invalid server responce, HTTP status code: %d", {number, code});
        return false;
    }
    std::wstring text;
    if (!transport.QueryHeaderText(request, HttpTextHeader::kContentLength, 21, text) ||
        !ParseContentLength(text, replyLength))
        replyLength = 0;
    // The size of the resource this reply is part of: it must be the one the
    // probe found, or the file would be stitched from two versions.
    uint64_t size = code == 200 ? replyLength : 0;
    if (code == 206) {
        // Part of the resource from another offset than asked for would
        // land at the wrong place in the file. (The probe's reply was asked
        // for from offset 0, like a segment at 0 is.)
        CContentRange range;
        const bool told = transport.QueryHeaderText(request, HttpTextHeader::kContentRange, kContentRangeCapacity, text);
        if (told && (!ParseContentRange(text, range) || range.first != start)) {
            status = kDownloadBadStatus;
            ++unservedAttempts;
            LogError(kDownloadBadStatus, L"Segment %d: the server sent \"%s\" for a range from %I64u",
                           {number, text, start});
            return false;
        }
        if (told) {
            size = range.size;
            replyLength = range.last - range.first + 1;
        }
        partialReply = true;
    }
    if (ifRangeSent && code == 206 && !SameValidator(request)) {
        // A server that ignores If-Range may send a part of another version.
        status = kDownloadBadStatus;
        resourceChanged = true;
        LogError(kDownloadBadStatus, L"Segment %d: the server sent a part of another version of the file", {number});
        return false;
    }
    if (size != 0 && url.contentLength != 0 && size != url.contentLength) {
        status = kDownloadBadStatus;
        resourceChanged = true;
        LogError(kDownloadBadStatus,
                       L"Segment %d: the server sent a resource of %I64u bytes, the probe found %I64u",
                       {number, size, url.contentLength});
        return false;
    }
    return true;
}

bool CDownloader::CSegment::SameValidator(HttpHandle request)
{
    std::wstring etag;
    std::wstring lastModified;
    if (!transport.QueryHeaderText(request, HttpTextHeader::kETag, kETagCapacity, etag)) etag.clear();
    if (!transport.QueryHeaderText(request, HttpTextHeader::kLastModified, kLastModifiedCapacity, lastModified))
        lastModified.clear();
    std::wstring replied;
    std::wstring probed;
    const EValidatorKind kind = ChooseValidator(etag, lastModified, replied);
    return kind == ChooseValidator(url.etag, url.lastModifiedText, probed) && replied == probed;
}

void CDownloader::CSegment::ReadLoop(const std::shared_ptr<uint8_t[]>& buffer)
{
    CHttpTransport* const transport = &this->transport;
    // Taken once: only a stop closes it meanwhile, and a stop is seen below
    // before the next read, or makes the read fail.
    const HttpHandle request = hRequest.Get();
    uint8_t* const block = buffer.get();
    const uint32_t size = bufferSize;
    for (;;) {
        if (StopRequested()) {
            status = kDownloadStopped;
            return;
        }
        uint32_t count = 0;
        // Only locals in the call: the segment may be gone when a call that
        // was let go returns.
        if (!request ||
            !BlockingCall([transport, request, block, size, &count] { return transport->Read(request, block, size, count); },
                          [](bool) {}, buffer)) {
            const uint32_t error = transport->LastError();
            if (StopRequested()) {
                // Closed by Stop: not a failure of the server.
                status = kDownloadStopped;
                return;
            }
            status = kDownloadReadFailed;
            LogError(kDownloadReadFailed, L"Segment %d: failed to read internet resource data, WIN_INTET_ERROR: %d",
                           {number, error});
            return;
        }
        if (count == 0) {
            const bool wholeReply = replyLength != 0 ? replyBytes >= replyLength : replyBytes == 0;
            // The probe asked for the file's first bytes only: the rest of
            // the range comes by a request of its own, in this attempt.
            if (onProbeReply && partialReply && wholeReply &&
                (end != 0 ? Position() < end : replyBytes >= probeBytes)) {
                rangeContinues = true;
                return;
            }
            // The end of the data. Short of a known end it is a dropped
            // connection, and the rest is fetched by a restart.
            if (end != 0 && Position() < end) {
                status = kDownloadReadFailed;
                // Only a reply that ended where it said it would (or one of
                // no stated length that brought nothing), or one that ended
                // again exactly where the last one did without a new byte,
                // shows that the server cannot serve the rest; one cut short
                // elsewhere is a dropped connection, whatever it was used for.
                if (wholeReply || (received == 0 && replyBytes == previousReplyBytes)) ++unservedAttempts;
                previousReplyBytes = replyBytes;
                LogError(kDownloadReadFailed,
                               L"Segment %d: the server ended the data at offset %I64u, before the end of the range "
                               L"at %I64u",
                               {number, Position(), end});
            }
            return;
        }
        replyBytes += count;
        const uint8_t* data = block;
        if (discard != 0) {
            const uint32_t skip = static_cast<uint32_t>(std::min<uint64_t>(discard, count));
            discard -= skip;
            data += skip;
            count -= skip;
            if (count == 0) continue;
        }
        // Bytes past the range belong to the next segment (or to no file at all).
        if (end != 0) count = static_cast<uint32_t>(std::min<uint64_t>(count, end - Position()));
        if (!WriteBlock(data, count)) return;
        received += count;
        if (end != 0 && Position() >= end) {
            received = end - start;
            return;
        }
    }
}

bool CDownloader::CSegment::WriteBlock(const uint8_t* data, uint32_t count)
{
    if (StopRequested()) {
        status = kDownloadStopped;
        return false;
    }
    if (!owner.WriteBlock(*this, data, count)) {
        status = kDownloadWriteFailed;
        LogError(kDownloadWriteFailed, L"Segment %d: Error writing data to a local file", {number});
        return false;
    }
    return true;
}

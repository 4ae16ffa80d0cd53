#pragma once

#include <cstdint>
#include <memory>

#include "download/downloader.h"

// One byte range of the file, fetched over its own connection by one worker
// thread per attempt and written into the owner's output file at its offsets.
//
// Threads: while an attempt runs, only its worker touches the segment, except
// hRequest, which the stopping thread may close (under the owner's
// handlesLock) to cancel a blocked call. The download thread reads and
// restarts the segment only after the worker has ended.
class CDownloader::CSegment {
public:
    // session: the owner's session, which outlives the segment's attempts.
    CSegment(int32_t number, uint64_t start, uint64_t end, CUrlInfo& url, CDownloader& owner, HttpHandle session);
    virtual ~CSegment();
    CSegment(const CSegment&) = delete;
    CSegment& operator=(const CSegment&) = delete;

    // Starts an attempt on a new worker thread; false when it did not start.
    bool Start();
    // Closes the request an attempt may be blocked on.
    void Cancel() { hRequest.Close(); }
    // Lets go of an attempt blocked in a network call that Cancel did not
    // end (the thread keeps its own read buffer); the segment counts as
    // stopped. False when the attempt is not in such a call.
    bool ReleaseAttempt();
    // One attempt, on the calling thread; its outcome is left in status.
    void Transfer();

    uint64_t Position() const { return start + received; }

    int32_t number;
    uint64_t start;        // absolute offset of the first byte still to fetch
    uint64_t end;          // end offset of the range; 0: until the server ends the data
    uint64_t received = 0; // bytes written since start in the current attempt
    CUrlInfo& url;
    CDownloader& owner;
    CWorkerThread hThread;
    int64_t startTime;       // seconds since 1970
    int64_t lastAttemptEnd;  // seconds since 1970
    uint32_t attempts = 0;
    EDownloadError status = kDownloadSuccess;
    CHttpHandle hConnect;
    CSharedHttpHandle hRequest;
    // Read block; each attempt allocates its own buffer. Larger than a
    // socket read of WinINet's: under Wine every read costs wineserver round
    // trips whatever its size (see docs/benchmarks.md).
    uint32_t bufferSize = 256 * 1024;

    // Beyond the plain transfer:
    uint64_t lastAttemptEndTick;  // ms of a steady clock: restart pauses ignore clock changes
    // Consecutive attempts whose reply showed that the server cannot serve
    // the range (a whole resource for a range, 416, a range from another
    // offset, or a reply that ended as it said it would, short of the
    // range's end); the supervisor gives the download up after a few.
    uint32_t unservedAttempts = 0;
    // The latest reply belongs to a resource of another size than the probe
    // found: the resource changed, and the download cannot be completed.
    bool resourceChanged = false;

private:
    static void ThreadEntry(void* segment);
    bool Connect();
    // Checks the reply hRequest holds (status, offset and size of the
    // resource); false, with status set, when it must not be written.
    bool CheckReply();
    void ReadLoop(const std::shared_ptr<uint8_t[]>& buffer);
    bool WriteBlock(const uint8_t* data, uint32_t count);

    HttpHandle session;
    bool rangeRequested = false;  // the current request carries a Range header
    uint64_t discard = 0;         // leading reply bytes already written by an earlier attempt
    uint64_t replyLength = 0;     // Content-Length of the current reply; 0: none
    uint64_t replyBytes = 0;      // bytes read from the current reply, written or read past
    uint64_t previousReplyBytes = UINT64_MAX;  // where the last reply that ended short ended
    bool partialReply = false;    // the current reply is a 206
    bool onProbeReply = false;    // the current reply is the probe's, taken over
    bool rangeContinues = false;  // the probe's reply ended, the range goes on with a request of its own
};

// Milliseconds of a steady clock, and seconds since 1970.
uint64_t SteadyMilliseconds();
int64_t UnixSeconds();

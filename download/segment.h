#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "download/downloader.h"

// What an attempt of a segment needs of the download it belongs to. Called
// on the attempt's worker thread; the segment sees nothing else of its owner.
class CDownloader::CSegmentOwner {
public:
    // Set when the download is to stop; polled before each step.
    virtual const std::atomic<uint32_t>& StopFlag() const = 0;
    // Writes one block received by segment at its current position; true on success.
    virtual bool WriteBlock(CSegment& segment, const uint8_t* data, uint32_t count) = 0;
    // A message at level (kLogInfo, kLogError), with code for an error.
    virtual void Log(int32_t level, int32_t code, const wchar_t* format, std::initializer_list<CLogArg> args) const = 0;

protected:
    ~CSegmentOwner() = default;
};

// How an attempt ended; read by the supervisor after the attempt's thread
// has ended, never while it runs.
struct CAttemptResult {
    EDownloadError status = kDownloadSuccess;
    bool progressed = false;         // the attempt wrote at least one byte
    bool resourceChanged = false;    // a reply was of another version of the file than the probe's
    uint32_t unservedAttempts = 0;   // attempts in a row showing the server cannot serve the range
    uint64_t endTick = 0;            // ms of a steady clock when it ended
};

// One byte range of the file, fetched over its own connection by one worker
// thread per attempt and written through its owner at its offsets.
//
// Threads: the download thread creates, starts, waits for and restarts a
// segment, and reads Result only after Wait has returned true. While an
// attempt runs, only its worker touches the segment, except its request,
// which the stopping thread may take and close (under handlesLock) to cancel
// a blocked call.
class CDownloader::CSegment {
public:
    // What every segment of a download shares; all of it outlives the segment.
    struct CShared {
        CSegmentOwner& owner;
        CHttpTransport& transport;
        CCriticalSection& handlesLock;  // guards the value of the segment's request
        CWakeSignal& attemptEnded;      // set when an attempt's thread ends
        HttpHandle session;
        // Bytes the probe asked for: its reply, taken over by the first
        // segment, may end there short of the segment's end.
        uint64_t probeBytes;
    };

    CSegment(int32_t number, uint64_t start, uint64_t end, CUrlInfo& url, const CShared& shared);
    virtual ~CSegment();
    CSegment(const CSegment&) = delete;
    CSegment& operator=(const CSegment&) = delete;

    // The first attempt reads the reply the probe holds (its connection and
    // request, both handed over) instead of sending a request of its own.
    void TakeOverProbe(HttpHandle connection, HttpHandle request);
    // Starts the first attempt on a new worker thread; false when it did not start.
    bool Start();
    // Starts the next attempt (from where the last one ended); false when it did not start.
    bool Restart();
    // Records a start that failed, as an attempt that ended now.
    void StartFailed();
    // True when no attempt runs; waits up to timeoutMs for that.
    bool Wait(uint32_t timeoutMs) { return hThread.Wait(timeoutMs); }
    // The last attempt's outcome; only after Wait returned true.
    CAttemptResult Result() const;
    // Closes the request an attempt may be blocked on.
    void Cancel() { hRequest.Close(); }
    // The request, for the caller to close; the caller holds handlesLock.
    HttpHandle TakeRequestLocked() { return hRequest.ReleaseLocked(); }
    // Lets go of an attempt blocked in a network call that Cancel did not
    // end (the thread keeps its own read buffer); the segment counts as
    // stopped. False when the attempt is not in such a call.
    bool ReleaseAttempt();
    // One attempt, on the calling thread; its outcome is left in Result.
    void Transfer();

    uint64_t Position() const { return start + received; }
    int32_t Number() const { return number; }

private:
    static void ThreadEntry(void* segment);
    bool Connect();
    // Checks the reply hRequest holds (status, offset and size of the
    // resource); false, with status set, when it must not be written.
    bool CheckReply();
    // Whether the reply carries the validator the probe found.
    bool SameValidator(HttpHandle request);
    void ReadLoop(const std::shared_ptr<uint8_t[]>& buffer);
    bool WriteBlock(const uint8_t* data, uint32_t count);
    bool StopRequested() const { return owner.StopFlag() != 0; }
    void LogInfo(const wchar_t* format, std::initializer_list<CLogArg> args = {}) const
    {
        owner.Log(kLogInfo, 0, format, args);
    }
    void LogError(int32_t code, const wchar_t* format, std::initializer_list<CLogArg> args = {}) const
    {
        owner.Log(kLogError, code, format, args);
    }

    int32_t number;
    uint64_t start;        // absolute offset of the first byte still to fetch
    uint64_t end;          // end offset of the range; 0: until the server ends the data
    uint64_t received = 0; // bytes written since start in the current attempt
    CUrlInfo& url;
    CSegmentOwner& owner;
    CHttpTransport& transport;
    CWakeSignal& attemptEnded;
    HttpHandle session;
    uint64_t probeBytes;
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
    // The latest reply belongs to another version of the resource than the
    // probe found (another size, or for If-Range a whole file or another
    // validator): the download cannot be completed.
    bool resourceChanged = false;
    bool rangeRequested = false;  // the current request carries a Range header
    bool ifRangeSent = false;     // ... and If-Range: a whole file in reply is another version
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

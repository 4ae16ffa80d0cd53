#include "download/downloader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <ostream>
#include <random>
#include <set>
#include <thread>
#include <tuple>
#ifdef _WIN32
#include <process.h>
#else
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "download/downloader_ctx.h"
#include "tests/download/fake_http_transport.h"
#include "download/segment.h"

namespace {

namespace fs = std::filesystem;
using Fault = CFakeHttpTransport::Fault;
using Resource = CFakeHttpTransport::Resource;

// A URL with a port of its own: segments must connect there, not to 80.
const std::wstring kUrl = L"http://127.0.0.30:8030/files/setup.msi";
const std::wstring kAlternate = L"http://127.0.0.31:8031/mirror/setup.msi";
constexpr auto kCompletionLimit = std::chrono::seconds(60);

std::string RandomBytes(size_t size, uint32_t seed)
{
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(generator());
    return bytes;
}

std::string ReadWholeFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Compares file contents without printing megabytes (or diffing them) on failure.
void ExpectSameBytes(const std::string& actual, const std::string& expected)
{
    if (actual == expected) return;
    const auto mismatch = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    ADD_FAILURE() << "file of " << actual.size() << " bytes, expected " << expected.size()
                  << "; first difference at offset " << (mismatch.first - actual.begin());
}

unsigned long CurrentProcessId()
{
#ifdef _WIN32
    return static_cast<unsigned long>(_getpid());
#else
    return static_cast<unsigned long>(getpid());
#endif
}

void SetEnvironment(const char* name, const std::string& value)
{
#ifdef _WIN32
    _putenv((std::string(name) + "=" + value).c_str());
#else
    if (value.empty())
        unsetenv(name);
    else
        setenv(name, value.c_str(), 1);
#endif
}

// A downloader on the fake transport that records what it reports and lets
// the test wait for the end of a download.
class CTestDownloader : public CDownloaderCtx {
public:
    CTestDownloader(CFakeHttpTransport& fake, const std::wstring& url, const std::wstring& path)
        : CDownloaderCtx(url, path, nullptr, false, fake), m_fake(fake)
    {
        SetLogSink(&CTestDownloader::Sink);
        SetProgressCallback(&CTestDownloader::Progress);
    }

    ~CTestDownloader() override
    {
        // Every thread of the download must be done before this part goes.
        if (IsBusy()) Stop();
        if (m_started) WaitDone();
        SetLogSink(nullptr);
        SetProgressCallback(nullptr);
    }

    using CDownloader::OnProgress;

    bool CreateSession() override
    {
        if (m_failSession) return false;
        if (!hSession) hSession.Reset(m_fake.OpenSession(reinterpret_cast<uintptr_t>(static_cast<CDownloader*>(this))));
        return static_cast<bool>(hSession);
    }

    void OnProgress(EDownloadError result) override
    {
        CDownloader::OnProgress(result);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_done = true;
        m_changed.notify_all();
    }

    bool OnDownload(CSegment& segment, const uint8_t* data, uint32_t count) override
    {
        if (m_failWriteAtBlock && m_blocks.fetch_add(1) + 1 >= m_failWriteAtBlock) return false;
        return CDownloader::OnDownload(segment, data, count);
    }

    EDownloadError Start()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = false;
        }
        const EDownloadError started = Run();
        m_started = m_started || started == kDownloadSuccess;
        return started;
    }

    bool WaitDone()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kCompletionLimit, [this] { return m_done; });
    }

    // Starts and waits for the result.
    EDownloadError Download()
    {
        const EDownloadError started = Start();
        if (started != kDownloadSuccess) return started;
        EXPECT_TRUE(WaitDone()) << "the download did not end";
        return GetLastResult();
    }

    // Called on the downloader's threads, outside the recorder's lock, with
    // every log line and, as "progress STAGE", every progress call.
    void OnEvent(std::function<void(const std::wstring&)> hook) { m_hook = std::move(hook); }

    void SetRetryInterval(uint32_t ms) { retryInterval = ms; }
    void SetMinSegmentSize(uint64_t bytes) { minSegmentSize = bytes; }
    void FailSession() { m_failSession = true; }
    void FailWriteAtBlock(uint32_t block) { m_failWriteAtBlock = block; }
    void ThrowFromProgress() { m_throwFromProgress = true; }

    std::vector<std::pair<int32_t, std::wstring>> Log()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_log;
    }
    bool Logged(int32_t level, const std::wstring& text)
    {
        const auto log = Log();
        return std::find(log.begin(), log.end(), std::make_pair(level, text)) != log.end();
    }
    size_t CountLogged(const std::wstring& text)
    {
        const auto log = Log();
        return std::count_if(log.begin(), log.end(), [&](const auto& line) { return line.second == text; });
    }
    bool LoggedContaining(int32_t level, const std::wstring& part)
    {
        const auto log = Log();
        return std::any_of(log.begin(), log.end(), [&](const auto& line) {
            return line.first == level && line.second.find(part) != std::wstring::npos;
        });
    }
    std::vector<int32_t> Stages()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stages;
    }
    uint64_t LastBytes()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lastBytes;
    }

private:
    static int Sink(CDownloader* downloader, int32_t level, const wchar_t* text)
    {
        auto* self = static_cast<CTestDownloader*>(downloader);
        {
            std::lock_guard<std::mutex> lock(self->m_mutex);
            self->m_log.emplace_back(level, text);
        }
        if (self->m_hook) self->m_hook(text);
        return 0;
    }

    static int Progress(CDownloader* downloader, int32_t stage, uint64_t bytes)
    {
        auto* self = static_cast<CTestDownloader*>(downloader);
        {
            std::lock_guard<std::mutex> lock(self->m_mutex);
            self->m_stages.push_back(stage);
            self->m_lastBytes = bytes;
        }
        if (self->m_hook) self->m_hook(L"progress " + std::to_wstring(stage));
        if (self->m_throwFromProgress) throw std::runtime_error("progress display failed");
        return 0;
    }

    CFakeHttpTransport& m_fake;
    bool m_failSession = false;
    bool m_started = false;
    bool m_throwFromProgress = false;
    std::function<void(const std::wstring&)> m_hook;
    uint32_t m_failWriteAtBlock = 0;
    std::atomic<uint32_t> m_blocks{0};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;
    std::vector<std::pair<int32_t, std::wstring>> m_log;
    std::vector<int32_t> m_stages;
    uint64_t m_lastBytes = 0;
};

class DownloaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // One folder per process and test: test programs may run side by side.
        std::string name = std::string("kx_download_") + std::to_string(CurrentProcessId()) + "_" +
                           info->test_suite_name() + "_" + info->name();
        std::replace(name.begin(), name.end(), '/', '_');
        folder = fs::temp_directory_path() / name;
        fs::remove_all(folder);
        fs::create_directories(folder);
        target = (folder / "out.bin").wstring();
    }

    void TearDown() override
    {
        // Downloaders are gone by now: every handle they opened must be closed, once.
        EXPECT_EQ(fake.OpenHandles(), 0u);
        EXPECT_EQ(fake.BadCloses(), 0u);
        EXPECT_EQ(fake.ExpiredStalls(), 0u) << "a stalled call was not cancelled";
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    std::string Serve(size_t size, Resource resource = {}, const std::wstring& url = kUrl)
    {
        resource.body = RandomBytes(size, static_cast<uint32_t>(size));
        const std::string body = resource.body;
        fake.AddResource(url, std::move(resource));
        return body;
    }

    std::vector<CFakeHttpTransport::RequestRecord> SegmentRequests(uint64_t rangeStart)
    {
        std::vector<CFakeHttpTransport::RequestRecord> found;
        for (const auto& request : fake.Requests())
            if (!request.probe && request.rangeStart == rangeStart) found.push_back(request);
        return found;
    }

    std::set<std::wstring> SentHeaders()
    {
        std::set<std::wstring> headers;
        for (const auto& request : fake.Requests())
            if (!request.probe) headers.insert(request.headers);
        return headers;
    }

    CFakeHttpTransport fake;
    fs::path folder;
    std::wstring target;
};

// ---- Plans ----

struct PlanRun {
    const char* name;
    size_t size;
    std::optional<std::wstring> acceptRanges;
    bool sendContentLength;
    uint32_t maxSegments;
    size_t segments;
    std::set<std::wstring> segmentHeaders;  // of the requests after the probe's
    std::vector<std::pair<uint32_t, bool>> limits;
};
void PrintTo(const PlanRun& value, std::ostream* out) { *out << value.name; }

class DownloaderPlanTest : public DownloaderTest, public ::testing::WithParamInterface<PlanRun> {};

TEST_P(DownloaderPlanTest, DownloadsTheWholeFile)
{
    const PlanRun& run = GetParam();
    Resource resource;
    resource.acceptRangesHeader = run.acceptRanges;
    // A server that says it has no ranges does not serve them either.
    resource.acceptRanges = run.acceptRanges == L"bytes";
    resource.sendContentLength = run.sendContentLength;
    const std::string body = Serve(run.size, resource);
    {
        CTestDownloader downloader(fake, kUrl, target);
        downloader.SetMaxSegments(run.maxSegments);
        ASSERT_EQ(downloader.Download(), kDownloadSuccess);
        EXPECT_TRUE(downloader.Logged(kLogInfo, std::to_wstring(run.segments) + L" segments will be used.\n"));
        EXPECT_EQ(fake.ConnectionLimits(), run.limits);
        EXPECT_EQ(SentHeaders(), run.segmentHeaders);
        EXPECT_EQ(downloader.LastBytes(), run.size);
        const auto stages = downloader.Stages();
        ASSERT_FALSE(stages.empty());
        EXPECT_EQ(stages.front(), kStageConnecting);
        EXPECT_EQ(stages.back(), kStageComplete);
        EXPECT_TRUE(downloader.Logged(kLogInfo, L"Download complete successfully"));
        EXPECT_EQ(downloader.GetCurrentUrl()->contentLength, run.sendContentLength ? run.size : 0u);
    }
    for (const uint16_t port : fake.ConnectPorts()) EXPECT_EQ(port, 8030);
    ExpectSameBytes(ReadWholeFile(target), body);
    EXPECT_FALSE(fs::exists(target + L".part"));
}

INSTANTIATE_TEST_SUITE_P(
    Plans, DownloaderPlanTest,
    ::testing::Values(
        PlanRun{"FiveSegments", 10000000, L"bytes", true, 5, 5,
                {L"Range: bytes=2000000-4000000", L"Range: bytes=4000000-6000000", L"Range: bytes=6000000-8000000",
                 L"Range: bytes=8000000-10000000"},
                {{7, false}, {7, true}}},
        PlanRun{"OneSegmentBelowTwoShares", 1500000, L"bytes", true, 5, 1, {}, {}},
        PlanRun{"NoAcceptRanges", 10000000, std::nullopt, true, 5, 1, {}, {}},
        PlanRun{"RangesOfAnotherUnit", 10000000, L"none", true, 5, 1, {}, {}},
        // The probe's reply holds the first 2048000 bytes; the rest comes by
        // a request of its own.
        PlanRun{"NoContentLengthReadsToTheEnd", 3000000, L"bytes", false, 5, 1, {L"Range: bytes=2048000-"}, {}},
        PlanRun{"MaxSegmentsZeroIsOne", 10000000, L"bytes", true, 0, 1, {L"Range: bytes=2048000-10000000"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloaderTest, RangesWarnings)
{
    Resource none;
    none.acceptRangesHeader = L"none";
    Serve(100, none);
    CTestDownloader downloader(fake, kUrl, target);
    ASSERT_EQ(downloader.Download(), kDownloadSuccess);
    EXPECT_TRUE(downloader.Logged(
        kLogWarning,
        L"-999: CDownloader::QueryFileInformation, the target server resource \"none\" doesn't support ranges"));
}

TEST_F(DownloaderTest, ConnectionLimitFailureIsLoggedAndTolerated)
{
    const std::string body = Serve(10000000);
    fake.FailConnectionLimits();
    {
        CTestDownloader downloader(fake, kUrl, target);
        downloader.SetMaxSegments(5);
        ASSERT_EQ(downloader.Download(), kDownloadSuccess);
        EXPECT_TRUE(downloader.Logged(
            kLogError, L"-999: CDownloader::ThreadMain, failed to set INTERNET_OPTION_MAX_CONNS_PER_SERVER, fake error 87"));
        EXPECT_TRUE(downloader.Logged(
            kLogError,
            L"-999: CDownloader::ThreadMain, failed to set INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER, fake error 87"));
    }
    ExpectSameBytes(ReadWholeFile(target), body);
}

// ---- Probe over the URL list ----

TEST_F(DownloaderTest, FirstUrlDeadSecondAnswers)
{
    const std::string body = Serve(200000, {}, kAlternate);
    {
        CTestDownloader downloader(fake, kUrl, target);
        downloader.AddUrl(kAlternate);
        ASSERT_EQ(downloader.Download(), kDownloadSuccess);
        std::vector<std::wstring> warnings;
        for (const auto& [level, text] : downloader.Log())
            if (level == kLogWarning) warnings.push_back(text);
        const std::vector<std::wstring> expected = {L"-999: Failed establishing connection, attempt #0",
                                                    L"-999: Failed establishing connection, attempt #1",
                                                    L"-999: Failed establishing connection, attempt #2"};
        EXPECT_EQ(warnings, expected);
        EXPECT_EQ(downloader.GetCurrentUrl()->url, kAlternate);
        const auto stages = downloader.Stages();
        EXPECT_EQ(std::count(stages.begin(), stages.end(), kStageConnecting), 4);
        EXPECT_EQ(downloader.CountLogged(L"Connecting to internet resource, szUrl: " + kUrl), 3u);
    }
    ExpectSameBytes(ReadWholeFile(target), body);
}

TEST_F(DownloaderTest, NotFoundIsProbedAgainOnTheSameRequestThenTheNextUrl)
{
    Resource missing;
    missing.status = 404;
    Serve(10, missing);
    const std::string body = Serve(200000, {}, kAlternate);
    {
        CTestDownloader downloader(fake, kUrl, target);
        downloader.AddUrl(kAlternate);
        ASSERT_EQ(downloader.Download(), kDownloadSuccess);
        EXPECT_EQ(downloader.CountLogged(
                      L"-403: CDownloader::OnQueryFileInformation, invalid server responce, HTTP status code: 404, "
                      L"braking..."),
                  3u);
        EXPECT_EQ(downloader.CountLogged(L"Getting file information, szUrl: " + kUrl), 3u);
        EXPECT_EQ(downloader.GetCurrentUrl()->url, kAlternate);
    }
    const auto requests = fake.Requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const auto& r) { return r.key == CFakeHttpTransport::KeyOf(kUrl); }),
              1);
    ExpectSameBytes(ReadWholeFile(target), body);
}

TEST_F(DownloaderTest, NoUrlAnswering)
{
    CTestDownloader downloader(fake, kUrl, target);
    downloader.AddUrl(kAlternate);
    EXPECT_EQ(downloader.Download(), kDownloadUnexpected);
    EXPECT_TRUE(downloader.Logged(kLogError, L"-999: No connection available, breaking..."));
    EXPECT_TRUE(downloader.Logged(kLogInfo, L"Download complete with errors, last ERROR: -999"));
    EXPECT_EQ(downloader.Stages().back(), kStageFailed);
    EXPECT_EQ(fake.Requests().size(), 6u);
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(DownloaderTest, LogLevelFiltersTheSink)
{
    CTestDownloader downloader(fake, kUrl, target);
    downloader.SetLogLevel(kLogWarning);
    EXPECT_EQ(downloader.Download(), kDownloadUnexpected);
    const auto log = downloader.Log();
    ASSERT_FALSE(log.empty());
    for (const auto& line : log) EXPECT_GE(line.first, kLogWarning) << std::string(line.second.begin(), line.second.end());
}

TEST_F(DownloaderTest, SessionFailure)
{
    CTestDownloader downloader(fake, kUrl, target);
    downloader.FailSession();
    EXPECT_EQ(downloader.Run(), kDownloadSessionFailed);
    EXPECT_EQ(downloader.GetLastResult(), kDownloadSessionFailed);
    EXPECT_FALSE(downloader.IsBusy());
    EXPECT_TRUE(downloader.Logged(kLogError, L"-503: CDownloader::Run, failed to create new internet session."));
}

// ---- Resumption ----

struct ResumeCase {
    const char* name;
    size_t size;
    std::optional<std::wstring> acceptRanges;
    Fault fault;
    std::wstring resumeHeader;  // of the request that fetches the rest
    uint64_t resumeStart;
    bool knownLength = true;
    // A failed read that made progress restarts at once, not after this.
    uint32_t retryInterval = 10 * 60 * 1000;
};
void PrintTo(const ResumeCase& value, std::ostream* out) { *out << value.name; }

class DownloaderResumeTest : public DownloaderTest, public ::testing::WithParamInterface<ResumeCase> {};

TEST_P(DownloaderResumeTest, ResumesAtTheFirstMissingByte)
{
    const ResumeCase& c = GetParam();
    Resource resource;
    resource.acceptRangesHeader = c.acceptRanges;
    resource.acceptRanges = c.acceptRanges.has_value();
    resource.sendContentLength = c.knownLength;
    const std::string body = Serve(c.size, resource);
    fake.AddFault(kUrl, c.fault);
    {
        CTestDownloader downloader(fake, kUrl, target);
        downloader.SetMaxSegments(5);
        downloader.SetRetryInterval(c.retryInterval);
        ASSERT_EQ(downloader.Download(), kDownloadSuccess);
        EXPECT_TRUE(downloader.LoggedContaining(kLogError, L"-100: Segment "));
        // Every byte counted once.
        EXPECT_EQ(downloader.LastBytes(), c.size);
    }
    const auto resumed = SegmentRequests(c.resumeStart);
    ASSERT_FALSE(resumed.empty());
    EXPECT_EQ(resumed.back().headers, c.resumeHeader);
    ExpectSameBytes(ReadWholeFile(target), body);
}

Fault ReadFailure(std::optional<uint64_t> rangeStart, uint64_t at, bool probe = false)
{
    Fault fault;
    fault.rangeStart = rangeStart;
    fault.probeOnly = probe;
    fault.failReadAt = at;
    return fault;
}

Fault Silent(uint64_t rangeStart, uint64_t at)
{
    Fault fault;
    fault.rangeStart = rangeStart;
    fault.stallAt = at;
    fault.silenceLimitMs = 200;
    return fault;
}

Fault EarlyEnd(std::optional<uint64_t> rangeStart, uint64_t at, bool probe = false)
{
    Fault fault;
    fault.rangeStart = rangeStart;
    fault.probeOnly = probe;
    fault.endAt = at;
    return fault;
}

INSTANTIATE_TEST_SUITE_P(
    Drops, DownloaderResumeTest,
    ::testing::Values(
        ResumeCase{"ReadFailureMidSegment", 10000000, L"bytes", ReadFailure(2000000, 300000),
                   L"Range: bytes=2300000-4000000", 2300000},
        ResumeCase{"EarlyEndMidSegment", 10000000, L"bytes", EarlyEnd(2000000, 300000),
                   L"Range: bytes=2300000-4000000", 2300000},
        ResumeCase{"FirstSegmentOnTheProbeRequest", 10000000, L"bytes", ReadFailure(0, 500000, true),
                   L"Range: bytes=500000-2000000", 500000},
        ResumeCase{"SingleSegmentEarlyEnd", 1500000, L"bytes", EarlyEnd(0, 300000, true),
                   L"Range: bytes=300000-1500000", 300000},
        // Without ranges the resource comes again from its start; the bytes
        // already written are read past.
        ResumeCase{"SingleSegmentWithoutRanges", 1500000, std::nullopt, EarlyEnd(0, 300000, true), L"", 0},
        // A reply that goes silent fails at the transport's silence limit;
        // no stop is needed to get the segment going again.
        ResumeCase{"StalledSegmentEndsAtTheSilenceLimit", 10000000, L"bytes", Silent(4000000, 300000),
                   L"Range: bytes=4300000-6000000", 4300000},
        // Of unknown length: the rest is asked for without an end.
        ResumeCase{"UnknownLengthWithRanges", 3000000, L"bytes", ReadFailure(0, 300000, true), L"Range: bytes=300000-",
                   300000, false},
        // Nothing of the probe's reply arrived: the restart asks for the
        // whole file again (no Range), after the retry interval.
        ResumeCase{"FirstSegmentFailsAtByteZero", 10000000, L"bytes", ReadFailure(0, 0, true), L"", 0, true, 20}),
    [](const auto& info) { return std::string(info.param.name); });

// A flaky link to a server without ranges: every restart reads the file
// from its start again, and the connection drops before it gets back to the
// missing bytes. Those drops say nothing about what the server can serve, so
// the download goes on until a connection holds.
TEST_F(DownloaderTest, DropsWhileReadingPastWrittenBytesAreNoRefusal)
{
    Resource resource;
    resource.acceptRangesHeader = std::nullopt;
    resource.acceptRanges = false;
    const std::string body = Serve(1500000, resource);
    fake.AddFault(kUrl, EarlyEnd(0, 300000, true));
    for (const uint64_t at : {100000, 150000, 200000, 250000}) fake.AddFault(kUrl, EarlyEnd(0, at));
    {
        CTestDownloader downloader(fake, kUrl, target);
        downloader.SetRetryInterval(5);
        ASSERT_EQ(downloader.Download(), kDownloadSuccess);
        EXPECT_FALSE(downloader.LoggedContaining(kLogError, L"giving up"));
    }
    EXPECT_EQ(SegmentRequests(0).size(), 5u);
    ExpectSameBytes(ReadWholeFile(target), body);
}

TEST_F(DownloaderTest, BadStatusIsRetriedAfterTheInterval)
{
    const std::string body = Serve(10000000);
    Fault error;
    error.rangeStart = 4000000;
    error.status = 500;
    fake.AddFault(kUrl, error);
    constexpr uint32_t kInterval = 300;
    {
        CTestDownloader downloader(fake, kUrl, target);
        downloader.SetMaxSegments(5);
        downloader.SetRetryInterval(kInterval);
        ASSERT_EQ(downloader.Download(), kDownloadSuccess);
        EXPECT_TRUE(downloader.Logged(kLogError, L"-403: Segment 3: Invalid server responce, HTTP status code: 500"));
    }
    const auto attempts = SegmentRequests(4000000);
    ASSERT_EQ(attempts.size(), 2u);
    EXPECT_EQ(attempts[0].status, 500u);
    EXPECT_EQ(attempts[1].status, 206u);
    EXPECT_GE(attempts[1].time - attempts[0].time, std::chrono::milliseconds(kInterval));
    ExpectSameBytes(ReadWholeFile(target), body);
}

TEST_F(DownloaderTest, RefusedConnectionOfASegmentIsRetried)
{
    const std::string body = Serve(10000000);
    Fault refuse;
    refuse.rangeStart = 8000000;
    refuse.refuse = true;
    refuse.times = 2;
    fake.AddFault(kUrl, refuse);
    {
        CTestDownloader downloader(fake, kUrl, target);
        downloader.SetMaxSegments(5);
        downloader.SetRetryInterval(20);
        ASSERT_EQ(downloader.Download(), kDownloadSuccess);
        EXPECT_EQ(downloader.CountLogged(L"-400: Segment 5: failed to send Http request, WIN_INET_ERROR:12029"), 2u);
    }
    EXPECT_EQ(SegmentRequests(8000000).size(), 3u);
    ExpectSameBytes(ReadWholeFile(target), body);
}

Fault Unserved(uint64_t rangeStart, int times = 1)
{
    Fault fault;
    fault.rangeStart = rangeStart;
    fault.status = 416;
    fault.times = times;
    return fault;
}

// Refusals of a range with attempts that bring bytes between them are a
// server that serves, slowly: only refusals in a row count, and two are not
// yet enough to give up.
TEST_F(DownloaderTest, ScatteredRangeRefusalsDoNotEndTheDownload)
{
    const std::string body = Serve(10000000);
    // Segment 3 (from 4000000): refused, served in part, refused twice,
    // served in part, refused twice, then served to its end.
    for (const Fault& fault : {Unserved(4000000), ReadFailure(4000000, 100000), Unserved(4100000, 2),
                               ReadFailure(4100000, 100000), Unserved(4200000, 2)})
        fake.AddFault(kUrl, fault);
    {
        CTestDownloader downloader(fake, kUrl, target);
        downloader.SetMaxSegments(5);
        downloader.SetRetryInterval(5);
        ASSERT_EQ(downloader.Download(), kDownloadSuccess);
        EXPECT_FALSE(downloader.LoggedContaining(kLogError, L"giving up"));
        EXPECT_EQ(downloader.CountLogged(L"-403: Segment 3: Invalid server responce, HTTP status code: 416"), 5u);
    }
    const size_t expected[][2] = {{4000000, 2}, {4100000, 3}, {4200000, 3}};
    for (const auto& at : expected) EXPECT_EQ(SegmentRequests(at[0]).size(), at[1]) << at[0];
    ExpectSameBytes(ReadWholeFile(target), body);
}

// A third refusal in a row ends the download: the range is not asked for a
// fourth time, and no file is left.
TEST_F(DownloaderTest, ThirdRangeRefusalInARowEndsTheDownload)
{
    Serve(10000000);
    fake.AddFault(kUrl, Unserved(4000000, 10));
    {
        CTestDownloader downloader(fake, kUrl, target);
        downloader.SetMaxSegments(5);
        downloader.SetRetryInterval(5);
        EXPECT_EQ(downloader.Download(), kDownloadBadStatus);
        EXPECT_TRUE(downloader.Logged(kLogError, L"-403: CDownloader::ThreadMain, Segment 3: the server does not "
                                                 L"deliver the range from 4000000, giving up"));
        EXPECT_EQ(downloader.Stages().back(), kStageFailed);
    }
    const auto attempts = SegmentRequests(4000000);
    ASSERT_EQ(attempts.size(), 3u);
    for (const auto& attempt : attempts) EXPECT_EQ(attempt.status, 416u);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(target + L".part"));
}

// ---- Writes ----

TEST_F(DownloaderTest, WriteFailureStopsTheDownload)
{
    Serve(10000000);
    // An older file of the name goes too: a later step must not take it for this download.
    std::ofstream(fs::path(target), std::ios::binary) << "an older package";
    CTestDownloader downloader(fake, kUrl, target);
    downloader.SetMaxSegments(5);
    downloader.FailWriteAtBlock(40);
    EXPECT_EQ(downloader.Download(), kDownloadStopped);
    EXPECT_TRUE(downloader.LoggedContaining(kLogError, L"Error writing data to a local file"));
    EXPECT_EQ(downloader.Stages().back(), kStageFailed);
    EXPECT_TRUE(downloader.Logged(kLogInfo, L"Download complete with errors, last ERROR: 1"));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(target + L".part"));
}

#ifndef _WIN32
TEST_F(DownloaderTest, WriteFailureOfTheFileItself)
{
    // Files of this process may not grow beyond 64 KiB for a while; without
    // a length the file is not sized up front, so a block's write is what fails.
    Resource resource;
    resource.sendContentLength = false;
    Serve(1000000, resource);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 65536;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    CTestDownloader downloader(fake, kUrl, target);
    const EDownloadError result = downloader.Download();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(result, kDownloadStopped);
    EXPECT_TRUE(downloader.Logged(kLogError,
                                  L"-51: CDownloader::OnDownload, failed to write portion of data to the file"));
    EXPECT_TRUE(downloader.Logged(kLogError, L"-51: Segment 1: Error writing data to a local file"));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(target + L".part"));
}
#endif

TEST_F(DownloaderTest, ProgressCallbackFailureDoesNotReachTheDownload)
{
    const std::string body = Serve(100000);
    {
        CTestDownloader downloader(fake, kUrl, target);
        downloader.ThrowFromProgress();
        ASSERT_EQ(downloader.Download(), kDownloadSuccess);
        EXPECT_TRUE(downloader.Logged(kLogError, L"-999: CDownloader::OnProgress, failed to expose progress event"));
    }
    ExpectSameBytes(ReadWholeFile(target), body);
}

// ---- Output file ----

TEST_F(DownloaderTest, TargetFolderTakesTheUrlsFileName)
{
    const std::string body = Serve(1000);
    CTestDownloader downloader(fake, kUrl, folder.wstring());
    ASSERT_EQ(downloader.Download(), kDownloadSuccess);
    EXPECT_EQ(downloader.GetTargetPath(), (folder / "setup.msi").wstring());
    ExpectSameBytes(ReadWholeFile(folder / "setup.msi"), body);
}

// A folder as the target takes the URL's last component as the file name;
// one that would lead elsewhere is refused before anything is created.
TEST_F(DownloaderTest, UnsafeFileNameFromTheUrlIsRefused)
{
    for (const std::wstring name : {L"..\\..\\..\\Users\\Public\\evil.exe", L"C:evil.exe", L"setup.msi.", L"NUL"}) {
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        const std::wstring url = L"http://127.0.0.30:8030/x/" + name;
        Serve(1000, {}, url);
        CTestDownloader downloader(fake, url, folder.wstring());
        EXPECT_EQ(downloader.Download(), kDownloadFileFailed);
        EXPECT_TRUE(downloader.LoggedContaining(
            kLogError, L"-55: CDownloader::OnCreateFilestream, refused the file name \"" + name + L"\" of the URL: "));
        EXPECT_TRUE(fs::is_empty(folder));
    }
}

TEST_F(DownloaderTest, MissingFolderIsRefused)
{
    Serve(1000);
    const fs::path missing = folder / "missing";
    CTestDownloader downloader(fake, kUrl, (missing / "out.bin").wstring());
    EXPECT_EQ(downloader.Download(), kDownloadFileFailed);
    EXPECT_TRUE(downloader.Logged(
        kLogError, L"-55: CDownloader::OnCreateFilestream, no \"" + missing.wstring() + L"\" Directory exists"));
}

TEST_F(DownloaderTest, ShortPathMeansTheUserProfile)
{
    const std::string body = Serve(1000);
    const char* saved = std::getenv("USERPROFILE");
    const std::string previous = saved ? saved : "";
    SetEnvironment("USERPROFILE", folder.string());
    {
        CTestDownloader downloader(fake, kUrl, L"C:\\");
        EXPECT_EQ(downloader.Download(), kDownloadSuccess);
    }
    SetEnvironment("USERPROFILE", previous);
    ExpectSameBytes(ReadWholeFile(folder / "setup.msi"), body);
}

TEST_F(DownloaderTest, EmptyFile)
{
    Serve(0);
    CTestDownloader downloader(fake, kUrl, target);
    ASSERT_EQ(downloader.Download(), kDownloadSuccess);
    ASSERT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 0u);
}

// ---- Configuration ----

TEST_F(DownloaderTest, ConfigurationRefusals)
{
    const std::wstring longUrl = L"http://h/" + std::wstring(251, L'a');  // 260 characters
    ASSERT_EQ(longUrl.size(), 260u);
    CTestDownloader downloader(fake, longUrl, target);
    downloader.AddUrl(L"HTTP://Host/Setup.msi");
    for (const std::wstring& bad : {std::wstring(), std::wstring(L"ftp://host/f"), std::wstring(L"https://host/f"),
                                    std::wstring(L"http:/host/f"), longUrl + L"a"}) {
        try {
            downloader.AddUrl(bad);
            ADD_FAILURE() << "accepted " << std::string(bad.begin(), bad.end());
        } catch (EDownloadError error) {
            EXPECT_EQ(error, kDownloadInvalidArgument);
        }
    }
    for (const std::wstring& bad : {std::wstring(), std::wstring(L"ab"), std::wstring(261, L'p')}) {
        try {
            downloader.SetTargetPath(bad);
            ADD_FAILURE() << "accepted a path of " << bad.size();
        } catch (EDownloadError error) {
            EXPECT_EQ(error, kDownloadInvalidArgument);
        }
    }
    downloader.SetTargetPath(L"abc");
    downloader.SetTargetPath(std::wstring(260, L'p'));
    try {
        CTestDownloader invalid(fake, L"file:///etc/passwd", target);
        ADD_FAILURE() << "constructed with a file URL";
    } catch (EDownloadError error) {
        EXPECT_EQ(error, kDownloadInvalidArgument);
    }
}

TEST_F(DownloaderTest, RunWhileBusy)
{
    const std::string body = Serve(1500000);
    Fault stall;
    stall.probeOnly = true;
    stall.stallAt = 100000;
    fake.AddFault(kUrl, stall);
    CTestDownloader downloader(fake, kUrl, target);
    ASSERT_EQ(downloader.Start(), kDownloadSuccess);
    ASSERT_TRUE(fake.WaitForStalls(1));
    EXPECT_TRUE(downloader.IsBusy());
    EXPECT_EQ(downloader.Run(), kDownloadBusy);
    EXPECT_TRUE(downloader.Logged(
        kLogWarning, L"-1: CDownloader::Run, Download Accelarator is busy. It's currently executing a download task."));
    const std::vector<std::function<void()>> refused = {[&] { downloader.AddUrl(kAlternate); },
                                                        [&] { downloader.SetTargetPath(target); },
                                                        [&] { downloader.SetMaxSegments(3); }};
    for (const auto& operation : refused) {
        try {
            operation();
            ADD_FAILURE() << "configured while busy";
        } catch (EDownloadError error) {
            EXPECT_EQ(error, kDownloadBusy);
        }
    }
    // The running download goes on untouched until it is stopped.
    EXPECT_TRUE(downloader.IsBusy());
    downloader.Stop();
    EXPECT_FALSE(downloader.IsBusy());
    EXPECT_EQ(downloader.GetLastResult(), kDownloadStopped);
}

// ---- Stop ----

struct StopCase {
    const char* name;
    std::vector<Fault> faults;
    size_t stalls;          // calls blocked when the stop comes
    uint32_t retryInterval;
};
void PrintTo(const StopCase& value, std::ostream* out) { *out << value.name; }

// Deaf: the stalls ignore closes, as Wine's WinINet does while it waits for
// a silent server. The stop then lets the stalled threads go instead of
// waiting for them; their calls return only after the downloader is gone,
// and those threads must touch nothing of it (AddressSanitizer would tell).
class DownloaderStopTest : public DownloaderTest,
                           public ::testing::WithParamInterface<std::tuple<StopCase, bool>> {};

TEST_P(DownloaderStopTest, EndsPromptlyWithResultOne)
{
    const auto& [c, deaf] = GetParam();
    Serve(10000000);
    for (Fault fault : c.faults) {
        fault.deaf = deaf;
        fake.AddFault(kUrl, fault);
    }
    struct CReleaseStalls {
        CFakeHttpTransport& fake;
        ~CReleaseStalls() { fake.ReleaseDeafStalls(); }
    } releaseAtTheEnd{fake};
    CTestDownloader downloader(fake, kUrl, target);
    downloader.SetMaxSegments(5);
    downloader.SetRetryInterval(c.retryInterval);
    ASSERT_EQ(downloader.Start(), kDownloadSuccess);
    ASSERT_TRUE(fake.WaitForStalls(c.stalls));
    downloader.Stop();
    EXPECT_FALSE(downloader.IsBusy());
    EXPECT_EQ(downloader.GetLastResult(), kDownloadStopped);
    ASSERT_TRUE(downloader.WaitDone());
    EXPECT_EQ(downloader.Stages().back(), kStageFailed);
    EXPECT_TRUE(downloader.Logged(kLogInfo, L"Download complete with errors, last ERROR: 1"));
    EXPECT_FALSE(downloader.Logged(kLogInfo, L"Download complete successfully"));
    if (deaf) {
        EXPECT_EQ(fake.Stalled(), c.stalls) << "the stop waited for a call";
    }
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(target + L".part"));
}

// A server that accepts the probe's connection and never answers.
Fault StallProbe()
{
    Fault fault;
    fault.probeOnly = true;
    fault.stallSend = true;
    return fault;
}

Fault StallRead(std::optional<uint64_t> rangeStart, uint64_t at, int times = 1)
{
    Fault fault;
    fault.rangeStart = rangeStart;
    fault.stallAt = at;
    fault.times = times;
    return fault;
}

Fault StallSend(uint64_t rangeStart)
{
    Fault fault;
    fault.rangeStart = rangeStart;
    fault.stallSend = true;
    return fault;
}

Fault Status(uint64_t rangeStart, uint32_t status)
{
    Fault fault;
    fault.rangeStart = rangeStart;
    fault.status = status;
    return fault;
}

INSTANTIATE_TEST_SUITE_P(
    Points, DownloaderStopTest,
    ::testing::Combine(::testing::Values(
        StopCase{"DuringTheProbe", {StallProbe()}, 1, 5000},
        StopCase{"BeforeTheFirstByte", {StallRead(std::nullopt, 0, 5)}, 5, 5000},
        StopCase{"InTheMiddleOfEverySegment", {StallRead(std::nullopt, 123456, 5)}, 5, 5000},
        StopCase{"FirstSegmentOnly", {StallRead(0, 1000000)}, 1, 5000},
        StopCase{"WhileARequestIsSent", {StallSend(6000000)}, 1, 5000},
        // One segment waits out its retry pause while another is blocked.
        StopCase{"DuringARetryPause", {Status(2000000, 503), StallRead(4000000, 10)}, 1, 60 * 60 * 1000}),
                       ::testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_DeafCalls" : "");
    });

TEST_F(DownloaderTest, StopWhileIdleDoesNothing)
{
    const std::string body = Serve(100000);
    {
        CTestDownloader downloader(fake, kUrl, target);
        downloader.Stop();
        EXPECT_FALSE(downloader.IsBusy());
        ASSERT_EQ(downloader.Download(), kDownloadSuccess);
        downloader.Stop();
        EXPECT_EQ(downloader.GetLastResult(), kDownloadSuccess);
    }
    ExpectSameBytes(ReadWholeFile(target), body);
}

TEST_F(DownloaderTest, DestroyingARunningDownloadStopsIt)
{
    Serve(10000000);
    fake.AddFault(kUrl, StallRead(std::nullopt, 5000, 5));
    {
        CTestDownloader downloader(fake, kUrl, target);
        downloader.SetMaxSegments(5);
        ASSERT_EQ(downloader.Start(), kDownloadSuccess);
        ASSERT_TRUE(fake.WaitForStalls(5));
    }
    // TearDown: no handle left open, no stall left to expire.
}

// Stop while an attempt is outside any network call: in a slow progress
// callback, or in a slow log sink just before or after its read loop, where
// the worker sets up and drops its read buffer. The callback stays slow
// until well after Stop has cancelled the request and has given up its
// first wait, so Stop meets the attempt exactly there; ThreadSanitizer tells
// if the stopping thread touches what the worker writes, and the stop must
// wait for the callback rather than let the thread go.
constexpr auto kSlowCallback = std::chrono::milliseconds(1200);

class DownloaderStopHoldTest : public DownloaderTest, public ::testing::WithParamInterface<const wchar_t*> {};

TEST_P(DownloaderStopHoldTest, StopMeetsTheAttemptOutsideACall)
{
    const std::wstring hold = GetParam();
    Serve(100000);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::mutex mutex;
        std::condition_variable changed;
        bool held = false;
        bool heldTwice = false;
        CTestDownloader downloader(fake, kUrl, target);
        downloader.OnEvent([&](const std::wstring& event) {
            if (event != hold) return;
            const size_t closes = fake.Closes();
            {
                std::lock_guard<std::mutex> lock(mutex);
                heldTwice = heldTwice || held;
                held = true;
            }
            changed.notify_all();
            if (heldTwice) return;
            EXPECT_TRUE(fake.WaitForCloses(closes + 1)) << "Stop did not cancel the request";
            // Slow: longer than Stop's wait for one segment.
            std::this_thread::sleep_for(kSlowCallback);
        });
        ASSERT_EQ(downloader.Start(), kDownloadSuccess);
        {
            std::unique_lock<std::mutex> lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, kCompletionLimit, [&] { return held; }));
        }
        downloader.Stop();
        EXPECT_FALSE(downloader.IsBusy());
        EXPECT_EQ(downloader.GetLastResult(), kDownloadStopped);
        EXPECT_FALSE(downloader.Logged(kLogInfo, L"Download complete successfully"));
        EXPECT_EQ(downloader.Stages().back(), kStageFailed);
        EXPECT_FALSE(heldTwice);
    }
}

INSTANTIATE_TEST_SUITE_P(Holds, DownloaderStopHoldTest,
                         ::testing::Values(L"Segment 1: starting download...", L"Segment 1: download complete",
                                           L"progress 1"),
                         [](const auto& info) {
                             const std::wstring hold = info.param;
                             return hold == L"progress 1"                          ? std::string("InAProgressCallback")
                                    : hold == L"Segment 1: starting download..." ? std::string("BeforeTheReadLoop")
                                                                                  : std::string("AfterTheReadLoop");
                         });

// The download step's pattern: poll IsBusy, destroy at once. The completion
// call of a derived class must be over by then (ThreadSanitizer would see
// the derived part's destruction overlap it).
class CCompletionRecorder : public CDownloaderCtx {
public:
    CCompletionRecorder(CFakeHttpTransport& fake, const std::wstring& url, const std::wstring& path)
        : CDownloaderCtx(url, path, nullptr, false, fake), m_fake(fake)
    {
    }
    bool CreateSession() override
    {
        if (!hSession) hSession.Reset(m_fake.OpenSession(reinterpret_cast<uintptr_t>(static_cast<CDownloader*>(this))));
        return static_cast<bool>(hSession);
    }
    void OnProgress(EDownloadError result) override
    {
        CDownloader::OnProgress(result);
        results.push_back(result);
    }
    using CDownloader::OnProgress;

    std::vector<EDownloadError> results;

private:
    CFakeHttpTransport& m_fake;
};

TEST_F(DownloaderTest, DestroyedAsSoonAsBusyClears)
{
    Serve(1000);
    for (int round = 0; round < 20; ++round) {
        auto downloader = std::make_unique<CCompletionRecorder>(fake, kUrl, target);
        ASSERT_EQ(downloader->Run(), kDownloadSuccess);
        while (downloader->IsBusy()) std::this_thread::yield();
        EXPECT_EQ(downloader->results, std::vector<EDownloadError>{kDownloadSuccess});
        downloader.reset();
    }
}

// ---- Servers that lie ----

struct LieCase {
    const char* name;
    Resource resource;
    const wchar_t* error;  // null: the file is whole; else the failure's log line holds this
};
void PrintTo(const LieCase& value, std::ostream* out) { *out << value.name; }

class DownloaderLieTest : public DownloaderTest, public ::testing::WithParamInterface<LieCase> {};

TEST_P(DownloaderLieTest, NoFileReportedCompleteWhenItIsNot)
{
    const LieCase& c = GetParam();
    const std::string body = Serve(3000000, c.resource);
    CTestDownloader downloader(fake, kUrl, target);
    downloader.SetMaxSegments(5);
    downloader.SetRetryInterval(5);
    const EDownloadError result = downloader.Download();
    if (!c.error) {
        EXPECT_EQ(result, kDownloadSuccess);
        ExpectSameBytes(ReadWholeFile(target), body);
        EXPECT_EQ(downloader.LastBytes(), body.size());
    } else {
        EXPECT_LT(result, 0);
        EXPECT_EQ(downloader.Stages().back(), kStageFailed);
        EXPECT_TRUE(downloader.LoggedContaining(kLogError, c.error));
        // Nothing that looks like the file: not under its name, not half-written.
        EXPECT_FALSE(fs::exists(target));
        EXPECT_FALSE(fs::exists(target + L".part"));
    }
}

Resource Lying(std::function<void(Resource&)> change)
{
    Resource resource;
    change(resource);
    return resource;
}

INSTANTIATE_TEST_SUITE_P(
    Servers, DownloaderLieTest,
    ::testing::Values(
        // Ignores ranges, though it says it has them: read in one pass.
        LieCase{"ClaimsRangesSendsWholeFile", Lying([](Resource& r) { r.wholeForRanges = true; }), nullptr},
        // Content-Range tells the size of a part; its Content-Length is not used.
        LieCase{"LengthLargerThanTheData", Lying([](Resource& r) { r.contentLengthText = L"5000000"; }), nullptr},
        LieCase{"LengthLargerThanTheDataWithoutRanges", Lying([](Resource& r) {
                    r.contentLengthText = L"5000000";
                    r.acceptRanges = false;
                }),
                L"giving up"},
        LieCase{"LengthIsNotANumber", Lying([](Resource& r) {
                    r.contentLengthText = L"12abc";
                    r.acceptRanges = false;
                }),
                nullptr},
        LieCase{"LengthTooLongForItsField", Lying([](Resource& r) {
                    r.contentLengthText = L"1234567890123456789";
                    r.acceptRanges = false;
                }),
                nullptr},
        LieCase{"RangesRunPastTheirEnd", Lying([](Resource& r) { r.rangesToEnd = true; }), nullptr},
        // The probe's part already starts elsewhere: the URL is not used.
        LieCase{"RangesFromTheWrongOffset", Lying([](Resource& r) { r.rangeShift = 1000; }),
                L"invalid Content-Range \"bytes 1000-2047999/3000000\" for the first bytes"},
        LieCase{"RangesOfAnotherTotal", Lying([](Resource& r) { r.rangeTotal = 3000001; }), L"giving up"}),
    [](const auto& info) { return std::string(info.param.name); });

// The file changes on the server between the probe and the segments'
// requests: the segments' replies name another size, and the download ends
// without a file stitched from two versions.
TEST_F(DownloaderTest, ResourceChangedAfterTheProbe)
{
    Serve(3000000);
    const std::string changed = RandomBytes(3500000, 7);
    CTestDownloader downloader(fake, kUrl, target);
    downloader.SetMaxSegments(3);
    downloader.OnEvent([&](const std::wstring& event) {
        if (event == L"2 segments will be used.\n") {
            Resource resource;
            resource.body = changed;
            fake.AddResource(kUrl, resource);
        }
    });
    EXPECT_EQ(downloader.Download(), kDownloadBadStatus);
    EXPECT_TRUE(downloader.LoggedContaining(kLogError, L"the server sent a resource of 3500000 bytes, the probe found 3000000"));
    EXPECT_TRUE(downloader.LoggedContaining(kLogError, L"the resource changed since the probe, giving up"));
    EXPECT_FALSE(downloader.Logged(kLogInfo, L"Download complete successfully"));
    EXPECT_EQ(downloader.Stages().back(), kStageFailed);
}

// A download that may be resumed asks every range of one version of the
// file, the range from offset 0 included: a segment restarted there sends
// Range and If-Range like any other, so a file that changed on the server
// meanwhile is noticed (a whole file in reply, or another validator from a
// server that ignores If-Range) instead of being stitched from two versions.
// Then nothing is kept to resume. Both in a first run and in a run that
// resumes the second half a stopped run left.
struct IfRangeCase {
    const char* name;
    bool resumed;                     // a first run, stopped, left [1 500 000, 3 000 000)
    bool changed;                     // the file changes before the restart at offset 0
    bool ignoresIfRange;              // ... on a server that serves ranges of it anyway
};
void PrintTo(const IfRangeCase& value, std::ostream* out) { *out << value.name; }

class DownloaderIfRangeTest : public DownloaderTest, public ::testing::WithParamInterface<IfRangeCase> {};

TEST_P(DownloaderIfRangeTest, SegmentRestartedAtZeroAsksTheSameVersion)
{
    const IfRangeCase& c = GetParam();
    Resource resource;
    resource.etag = L"\"v1\"";
    const std::string body = Serve(3000000, resource);
    const std::wstring partial = target + L".part";
    const std::wstring state = partial + L".state";
    if (c.resumed) {
        // The first segment never gets going; the run is stopped once the
        // second one is done.
        fake.AddFault(kUrl, ReadFailure(std::nullopt, 0, true));
        CTestDownloader first(fake, kUrl, target);
        first.SetResume(true);
        first.SetRetryInterval(10 * 60 * 1000);
        std::mutex mutex;
        std::condition_variable changed;
        bool secondDone = false;
        first.OnEvent([&](const std::wstring& event) {
            if (event != L"Segment 2: download complete") return;
            std::lock_guard<std::mutex> lock(mutex);
            secondDone = true;
            changed.notify_all();
        });
        ASSERT_EQ(first.Start(), kDownloadSuccess);
        {
            std::unique_lock<std::mutex> lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, kCompletionLimit, [&] { return secondDone; }));
        }
        first.Stop();
        ASSERT_TRUE(first.WaitDone());
        ASSERT_TRUE(fs::exists(state));
    }
    const size_t before = fake.Requests().size();
    // The probe's reply breaks before its first byte: the first segment
    // starts again at offset 0.
    fake.AddFault(kUrl, ReadFailure(std::nullopt, 0, true));
    Resource other = resource;
    if (c.changed) {
        other.body = RandomBytes(body.size(), 99);
        other.etag = L"\"v2\"";
        other.ignoreIfRange = c.ignoresIfRange;
        Fault change;
        change.rangeStart = 0;
        change.changeTo = other;
        fake.AddFault(kUrl, change);
    }
    CTestDownloader downloader(fake, kUrl, target);
    downloader.SetResume(true);
    downloader.SetRetryInterval(20);
    const EDownloadError result = downloader.Download();
    EXPECT_EQ(downloader.GetResumedBytes(), c.resumed ? 1500000u : 0u);

    std::vector<std::wstring> restarts;
    const auto requests = fake.Requests();
    for (size_t i = before; i < requests.size(); ++i)
        if (!requests[i].probe && requests[i].rangeStart == 0) restarts.push_back(requests[i].headers);
    ASSERT_EQ(restarts.size(), 1u);
    EXPECT_EQ(restarts[0], L"Range: bytes=0-1500000\r\nIf-Range: \"v1\"");
    if (!c.changed) {
        EXPECT_EQ(result, kDownloadSuccess);
        ExpectSameBytes(ReadWholeFile(target), body);
    } else {
        EXPECT_EQ(result, kDownloadBadStatus);
        EXPECT_TRUE(downloader.LoggedContaining(kLogError, c.ignoresIfRange
                                                               ? L"a part of another version of the file"
                                                               : L"the whole file for If-Range: the file changed"));
        EXPECT_TRUE(downloader.LoggedContaining(kLogError, L"the resource changed since the probe, giving up"));
        EXPECT_FALSE(fs::exists(target));
    }
    // Whatever happened, nothing is left to resume.
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_FALSE(fs::exists(state));
}

INSTANTIATE_TEST_SUITE_P(
    Versions, DownloaderIfRangeTest,
    ::testing::Values(IfRangeCase{"FirstRun", false, false, false}, IfRangeCase{"FirstRunFileChanged", false, true, false},
                      IfRangeCase{"FirstRunPartOfAnotherVersion", false, true, true},
                      IfRangeCase{"Resumed", true, false, false}, IfRangeCase{"ResumedFileChanged", true, true, false},
                      IfRangeCase{"ResumedPartOfAnotherVersion", true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A run of five segments stopped while each is part way through its range
// keeps what they wrote; the next run asks for the five gaps only (each
// with If-Range, none inside what was kept) and ends with the whole file.
TEST_F(DownloaderTest, StoppedRunOfFiveSegmentsResumesWithTheGapsOnly)
{
    Resource resource;
    resource.etag = L"\"v1\"";
    const std::string body = Serve(10000000, resource);
    for (uint64_t start = 0; start < 10000000; start += 2000000) {
        Fault stall;
        stall.rangeStart = start;
        stall.stallAt = 500000;
        fake.AddFault(kUrl, stall);
    }
    {
        CTestDownloader first(fake, kUrl, target);
        first.SetResume(true);
        first.SetMaxSegments(5);
        ASSERT_EQ(first.Start(), kDownloadSuccess);
        ASSERT_TRUE(fake.WaitForStalls(5));
        first.Stop();
        ASSERT_TRUE(first.WaitDone());
        EXPECT_EQ(first.GetLastResult(), kDownloadStopped);
    }
    ASSERT_TRUE(fs::exists(target + L".part.state"));
    const size_t before = fake.Requests().size();

    CTestDownloader second(fake, kUrl, target);
    second.SetResume(true);
    second.SetMaxSegments(5);
    ASSERT_EQ(second.Download(), kDownloadSuccess);
    EXPECT_EQ(second.GetResumedBytes(), 2500000u);
    ExpectSameBytes(ReadWholeFile(target), body);
    EXPECT_FALSE(fs::exists(target + L".part"));
    EXPECT_FALSE(fs::exists(target + L".part.state"));
    const auto requests = fake.Requests();
    std::set<uint64_t> starts;
    for (size_t i = before; i < requests.size(); ++i) {
        EXPECT_NE(requests[i].headers.find(L"\r\nIf-Range: \"v1\""), std::wstring::npos) << requests[i].headers;
        EXPECT_EQ(requests[i].status, 206u);
        starts.insert(requests[i].rangeStart);
    }
    EXPECT_EQ(starts, (std::set<uint64_t>{500000, 2500000, 4500000, 6500000, 8500000}));
}

}  // namespace

// The downloader under Wine against real servers on loopback (started by
// run_download_tests.sh): nginx for plain files, the fault server for
// everything that must go wrong at a chosen point. Every download is checked
// by SHA-256 against the served file; server logs show the requests made.
#include <windows.h>
#include <wininet.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "download/wininet_transport.h"
#include "tests/download/download_test_env.h"

namespace {

constexpr double kRetryIntervalSeconds = 5.0;

std::wstring DownloaderWineFaultUrl(const std::wstring& file, const std::string& tag, const std::string& faults)
{
    return TestEnv(L"KX_FAULT_URL") + L"/" + file + L"?tag=" + Widen(tag) + (faults.empty() ? L"" : L"&" + Widen(faults));
}

class DownloaderWine : public testing::Test {
protected:
    void SetUp() override
    {
        files = TestEnv(L"KX_FILES");
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        scratch = TestEnv(L"KX_SCRATCH") + L"\\" + Widen(std::string(info->test_suite_name()) + "_" + info->name());
        for (wchar_t& c : scratch)
            if (c == L'/') c = L'_';
        CreateDirectoryW(scratch.c_str(), nullptr);
    }

    std::wstring Source(const std::wstring& name) const { return files + L"\\" + name; }
    std::wstring Out(const std::wstring& name) const { return scratch + L"\\" + name; }
    static std::wstring FaultUrl(const std::wstring& file, const std::string& tag, const std::string& faults = "")
    {
        return DownloaderWineFaultUrl(file, tag, faults);
    }
    static std::wstring NginxUrl(const std::wstring& file, const std::string& tag, bool port80 = false)
    {
        return TestEnv(port80 ? L"KX_NGINX80_URL" : L"KX_NGINX_URL") + L"/" + file + L"?tag=" + Widen(tag);
    }

    void ExpectSameFile(const std::wstring& out, const std::wstring& source)
    {
        const std::string expected = FileSha256(source);
        ASSERT_FALSE(expected.empty()) << Utf8(source);
        EXPECT_EQ(FileSha256(out), expected) << Utf8(out);
    }
    static void DumpOnFailure(const CTestDownloader& downloader)
    {
        if (testing::Test::HasFailure()) std::cout << "downloader log:\n" << Utf8(downloader.AllLines());
    }

    std::wstring files;
    std::wstring scratch;
};

std::vector<std::string> RangesOf(const std::vector<CLoggedRequest>& requests)
{
    std::vector<std::string> ranges;
    for (const CLoggedRequest& request : requests) ranges.push_back(request.range);
    std::sort(ranges.begin(), ranges.end());
    return ranges;
}

DWORD ConnectionLimit(bool http10)
{
    DWORD value = 0;
    DWORD size = sizeof value;
    InternetQueryOptionW(nullptr,
                         http10 ? INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER : INTERNET_OPTION_MAX_CONNS_PER_SERVER,
                         &value, &size);
    return value;
}

void SetConnectionLimits(DWORD value)
{
    InternetSetOptionW(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &value, sizeof value);
    InternetSetOptionW(nullptr, INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER, &value, sizeof value);
}

struct PlanCase {
    const wchar_t* file;
    uint32_t maxSegments;
    const char* faults;
    int segments;
    std::vector<std::string> ranges;  // sorted; "" is a request without Range
    const wchar_t* warning;           // start of a warning line that must appear, or null
};

TEST_F(DownloaderWine, PlansSegmentsAndConnectionLimits)
{
    const PlanCase cases[] = {
        {L"f10000000.bin", 5, "", 5,
         {"bytes=0-2047999", "bytes=2000000-4000000", "bytes=4000000-6000000", "bytes=6000000-8000000",
          "bytes=8000000-10000000"},
         nullptr},
        // The first segment reaches past the probe's part: it asks for the rest of its range.
        {L"f10000000.bin", 3, "", 3,
         {"bytes=0-2047999", "bytes=2048000-3333333", "bytes=3333333-6666666", "bytes=6666666-10000000"}, nullptr},
        // 0 segments are stored as 1; the probe's reply holds the first
        // 2048000 bytes, the rest comes by a request of its own.
        {L"f10000000.bin", 0, "", 1, {"bytes=0-2047999", "bytes=2048000-10000000"}, nullptr},
        {L"f1500000.bin", 5, "", 1, {"bytes=0-2047999"}, nullptr},
        {L"f1000.bin", 5, "", 1, {"bytes=0-2047999"}, nullptr},
        // A server without ranges answers the probe with the whole file.
        {L"f10000000.bin", 5, "accept_ranges=none", 1, {"bytes=0-2047999"},
         L"-999: CDownloader::QueryFileInformation, the target server resource \"none\" doesn't support ranges"},
        {L"f10000000.bin", 5, "accept_ranges=", 1, {"bytes=0-2047999"},
         L"-402: CDownloader::QueryFileInformation, query failed for Accept Ranges parameter, WIN_INET_ERROR: "},
        // No length and no ranges: one segment reading until the server closes.
        {L"f5000003.bin", 5, "no_length=1&accept_ranges=none", 1, {"bytes=0-2047999"}, nullptr},
    };
    for (const PlanCase& c : cases) {
        const std::string tag = UniqueTag();
        SCOPED_TRACE(Utf8(c.file) + " max " + std::to_string(c.maxSegments) + " " + c.faults);
        SetConnectionLimits(3);
        CTestDownloader downloader(FaultUrl(c.file, tag, c.faults), Out(c.file), false);
        downloader.SetMaxSegments(c.maxSegments);
        ASSERT_EQ(downloader.RunToEnd(), kDownloadSuccess);
        ExpectSameFile(Out(c.file), Source(c.file));
        EXPECT_TRUE(downloader.HasLine(std::to_wstring(c.segments) + L" segments will be used.\n"));
        EXPECT_EQ(RangesOf(FaultRequests(tag)), c.ranges);
        const DWORD limit = c.segments > 2 ? c.segments + 2 : 3;
        EXPECT_EQ(ConnectionLimit(false), limit);
        EXPECT_EQ(ConnectionLimit(true), limit);
        if (c.warning) {
            EXPECT_EQ(downloader.CountLines(c.warning), 1u);
        }
        EXPECT_EQ(downloader.Stages().back(), kStageComplete);
        EXPECT_TRUE(downloader.HasLine(L"Download complete successfully"));
        DumpOnFailure(downloader);
    }
}

// Files of several sizes from nginx, with the URL's own port and with port
// 80 implied: every segment connects to the port the URL names.
TEST_F(DownloaderWine, FilesOfSeveralSizesFromNginx)
{
    const struct {
        const wchar_t* file;
        bool port80;
        size_t requests;
    } cases[] = {
        {L"f0.bin", false, 1},       {L"f1.bin", false, 1},        {L"f1000.bin", false, 1},
        {L"f1024000.bin", false, 1}, {L"f1500000.bin", false, 1},  {L"f5000003.bin", false, 4},
        {L"f10000000.bin", false, 5}, {L"f10000000.bin", true, 5}, {L"f5000003.bin", true, 4},
    };
    const std::string nginxPort = Utf8(TestEnv(L"KX_NGINX_URL").substr(TestEnv(L"KX_NGINX_URL").rfind(L':') + 1));
    for (const auto& c : cases) {
        const std::string tag = UniqueTag();
        SCOPED_TRACE(Utf8(c.file) + (c.port80 ? " port 80" : " own port"));
        CTestDownloader downloader(NginxUrl(c.file, tag, c.port80), Out(c.file), false);
        downloader.SetMaxSegments(5);
        ASSERT_EQ(downloader.RunToEnd(), kDownloadSuccess);
        ExpectSameFile(Out(c.file), Source(c.file));
        const std::vector<CLoggedRequest> requests = NginxRequests(tag);
        EXPECT_EQ(requests.size(), c.requests);
        for (const CLoggedRequest& request : requests) EXPECT_EQ(request.port, c.port80 ? "80" : nginxPort) << request.line;
        DumpOnFailure(downloader);
    }
}

TEST_F(DownloaderWine, FirstUrlDeadSecondAnswers)
{
    const std::string tag = UniqueTag();
    CTestDownloader downloader(TestEnv(L"KX_DEAD_URL") + L"/f1000.bin", Out(L"f1000.bin"), false);
    const std::wstring second = NginxUrl(L"f1000.bin", tag);
    downloader.AddUrl(second);
    ASSERT_EQ(downloader.RunToEnd(), kDownloadSuccess);
    for (int attempt = 0; attempt < 3; ++attempt)
        EXPECT_TRUE(downloader.HasLine(L"-999: Failed establishing connection, attempt #" + std::to_wstring(attempt)));
    EXPECT_EQ(downloader.CountLines(L"Failed establishing connection"), 3u);
    ASSERT_NE(downloader.GetCurrentUrl(), nullptr);
    EXPECT_EQ(downloader.GetCurrentUrl()->url, second);
    ExpectSameFile(Out(L"f1000.bin"), Source(L"f1000.bin"));
    DumpOnFailure(downloader);
}

// A 404 probe is probed again on the same request (one request reaches the
// server), three times, then the next URL answers.
TEST_F(DownloaderWine, NotFoundProbeRetriedOnSameRequestThenNextUrl)
{
    const std::string missingTag = UniqueTag();
    const std::string tag = UniqueTag();
    CTestDownloader downloader(FaultUrl(L"f1000.bin", missingTag, "status=404"), Out(L"f1000.bin"), false);
    const std::wstring second = FaultUrl(L"f1000.bin", tag);
    downloader.AddUrl(second);
    ASSERT_EQ(downloader.RunToEnd(), kDownloadSuccess);
    EXPECT_EQ(FaultRequests(missingTag).size(), 1u);
    EXPECT_EQ(downloader.CountLines(
                  L"-403: CDownloader::OnQueryFileInformation, invalid server responce, HTTP status code: 404, braking..."),
              3u);
    ASSERT_NE(downloader.GetCurrentUrl(), nullptr);
    EXPECT_EQ(downloader.GetCurrentUrl()->url, second);
    ExpectSameFile(Out(L"f1000.bin"), Source(L"f1000.bin"));
    DumpOnFailure(downloader);
}

TEST_F(DownloaderWine, NoUrlAnswers)
{
    CTestDownloader downloader(TestEnv(L"KX_DEAD_URL") + L"/a.bin", Out(L"a.bin"), false);
    downloader.AddUrl(TestEnv(L"KX_DEAD_URL") + L"/b.bin");
    EXPECT_EQ(downloader.RunToEnd(), kDownloadUnexpected);
    EXPECT_EQ(downloader.CountLines(L"Failed establishing connection"), 6u);
    EXPECT_TRUE(downloader.HasLine(L"-999: No connection available, breaking..."));
    EXPECT_TRUE(downloader.HasLine(L"Download complete with errors, last ERROR: -999"));
    EXPECT_EQ(downloader.Stages().back(), kStageFailed);
    EXPECT_FALSE(FileExistsW(Out(L"a.bin")));
    DumpOnFailure(downloader);
}

// A connection that ends early is a read failure: the segment restarts at
// once and asks for the bytes from the first one it has not received.
TEST_F(DownloaderWine, DroppedConnectionResumesAtFirstMissingByte)
{
    const struct {
        const wchar_t* file;
        const char* faults;
        const char* dropped;  // Range of the dropped request ("" for none)
        const char* resumed;  // Range of the request that resumes it
    } cases[] = {
        {L"f10000000.bin", "range_start=4000000&drop_after=300000&times=1", "bytes=4000000-6000000", "bytes=4300000-6000000"},
        {L"f10000000.bin", "range_start=8000000&drop_after=1&times=1", "bytes=8000000-10000000", "bytes=8000001-10000000"},
        // The first segment reads the probe's reply (no Range).
        {L"f10000000.bin", "range_start=0&drop_after=300000&times=1", "bytes=0-2047999", "bytes=300000-2000000"},
        // A single segment of known length.
        {L"f1500000.bin", "range_start=0&drop_after=700000&times=1", "bytes=0-2047999", "bytes=700000-1500000"},
    };
    for (const auto& c : cases) {
        const std::string tag = UniqueTag();
        SCOPED_TRACE(Utf8(c.file) + " " + c.faults);
        CTestDownloader downloader(FaultUrl(c.file, tag, c.faults), Out(c.file), false);
        downloader.SetMaxSegments(5);
        ASSERT_EQ(downloader.RunToEnd(), kDownloadSuccess);
        ExpectSameFile(Out(c.file), Source(c.file));
        const std::vector<CLoggedRequest> requests = FaultRequests(tag);
        const auto dropped = std::find_if(requests.begin(), requests.end(),
                                          [&](const CLoggedRequest& r) { return r.range == c.dropped; });
        const auto resumed = std::find_if(requests.begin(), requests.end(),
                                          [&](const CLoggedRequest& r) { return r.range == c.resumed; });
        ASSERT_NE(dropped, requests.end());
        ASSERT_NE(resumed, requests.end());
        EXPECT_EQ(resumed->status, 206);
        // At once, not after the retry interval.
        EXPECT_LT(resumed->time - dropped->time, kRetryIntervalSeconds / 2);
        EXPECT_GE(downloader.CountLines(L"-100: "), 1u);
        DumpOnFailure(downloader);
    }
}

// A segment refused by the server (500, or 200 with the whole file for a
// range) is retried after the retry interval, then completes.
TEST_F(DownloaderWine, RefusedSegmentRetriedAfterInterval)
{
    const struct {
        const char* faults;
        const char* range;
        int firstStatus;
        const wchar_t* error;
    } cases[] = {
        {"range_start=2000000&status=500&times=1", "bytes=2000000-4000000", 500,
         L"-403: Segment 2: Invalid server responce, HTTP status code: 500"},
        {"range_start=6000000&ignore_range=1&times=1", "bytes=6000000-8000000", 200,
         L"-403: Segment 4: Invalid server responce, HTTP status code: 200"},
    };
    for (const auto& c : cases) {
        const std::string tag = UniqueTag();
        SCOPED_TRACE(c.faults);
        CTestDownloader downloader(FaultUrl(L"f10000000.bin", tag, c.faults), Out(L"f10000000.bin"), false);
        downloader.SetMaxSegments(5);
        ASSERT_EQ(downloader.RunToEnd(), kDownloadSuccess);
        ExpectSameFile(Out(L"f10000000.bin"), Source(L"f10000000.bin"));
        std::vector<CLoggedRequest> attempts;
        for (const CLoggedRequest& request : FaultRequests(tag))
            if (request.range == c.range) attempts.push_back(request);
        ASSERT_EQ(attempts.size(), 2u);
        EXPECT_EQ(attempts[0].status, c.firstStatus);
        EXPECT_EQ(attempts[1].status, 206);
        // The pause runs on a steady millisecond clock from the end of the
        // failed attempt, which comes after the server logged its request.
        EXPECT_GE(attempts[1].time - attempts[0].time, kRetryIntervalSeconds - 0.05);
        EXPECT_EQ(downloader.CountLines(c.error), 1u);
        DumpOnFailure(downloader);
    }
}

// A block that cannot be written stops the whole download with result 1,
// and leaves no file behind (a 1 MiB file system fills up).
TEST_F(DownloaderWine, WriteFailureStopsTheDownload)
{
    const std::optional<std::wstring> full = EnvironmentVariable(L"KX_FULL_DIR");
    if (!full || full->empty() || full->size() >= MAX_PATH) GTEST_SKIP() << "no 1 MiB file system could be mounted";
    const std::wstring target = *full + L"\\out.bin";
    for (const char* faults : {"", "no_length=1"}) {
        const std::string tag = UniqueTag();
        SCOPED_TRACE(faults);
        CTestDownloader downloader(FaultUrl(L"f10000000.bin", tag, faults), target, false);
        downloader.SetMaxSegments(5);
        EXPECT_EQ(downloader.RunToEnd(), kDownloadStopped);
        EXPECT_GE(downloader.CountLines(L"-51: CDownloader::OnDownload, failed to write portion of data to the file"), 1u);
        EXPECT_GE(downloader.CountLines(L": Error writing data to a local file"), 1u);
        EXPECT_EQ(downloader.Stages().back(), kStageFailed);
        EXPECT_TRUE(downloader.HasLine(L"Download complete with errors, last ERROR: 1"));
        EXPECT_FALSE(FileExistsW(target));
        EXPECT_FALSE(FileExistsW(target + L".part"));
        DumpOnFailure(downloader);
    }
}

TEST_F(DownloaderWine, MissingOutputFolder)
{
    const std::wstring folder = Out(L"missing");
    CTestDownloader downloader(NginxUrl(L"f1000.bin", UniqueTag()), folder + L"\\out.bin", false);
    EXPECT_EQ(downloader.RunToEnd(), kDownloadFileFailed);
    EXPECT_TRUE(downloader.HasLine(L"-55: CDownloader::OnCreateFilestream, no \"" + folder + L"\" Directory exists"));
    EXPECT_EQ(downloader.Stages().back(), kStageFailed);
    DumpOnFailure(downloader);
}

TEST_F(DownloaderWine, TargetPathRules)
{
    wchar_t profile[MAX_PATH];
    ASSERT_NE(ExpandEnvironmentStringsW(L"%USERPROFILE%", profile, MAX_PATH), 0u);
    const std::wstring url = TestEnv(L"KX_NGINX_URL") + L"/folder/setup.msi";
    const struct {
        std::wstring target;
        std::wstring file;
    } cases[] = {
        {scratch, scratch + L"\\setup.msi"},          // an existing folder takes the URL's file name
        {Out(L"out.msi"), Out(L"out.msi")},           // a file in an existing folder
        {L"C:\\", std::wstring(profile) + L"\\setup.msi"},  // a drive root: the user's profile folder
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8(c.target));
        DeleteFileW(c.file.c_str());
        CTestDownloader downloader(url, c.target, false);
        ASSERT_EQ(downloader.RunToEnd(), kDownloadSuccess);
        EXPECT_EQ(downloader.GetTargetPath(), c.file);
        ExpectSameFile(c.file, Source(L"folder\\setup.msi"));
        DumpOnFailure(downloader);
    }
    DeleteFileW((std::wstring(profile) + L"\\setup.msi").c_str());
}

int32_t Thrown(void (*action)(CTestDownloader&), CTestDownloader& downloader)
{
    try {
        action(downloader);
    } catch (EDownloadError error) {
        return error;
    }
    return 0;
}

TEST_F(DownloaderWine, RunWhileBusyIsRefusedAndLeavesTheDownloadAlone)
{
    // The server holds its reply for 3 s: the download is busy meanwhile.
    const std::string tag = UniqueTag();
    CTestDownloader downloader(FaultUrl(L"f1500000.bin", tag, "delay=3"), Out(L"f1500000.bin"), false);
    ASSERT_EQ(downloader.Run(), kDownloadSuccess);
    EXPECT_TRUE(downloader.IsBusy());
    EXPECT_EQ(downloader.Run(), kDownloadBusy);
    EXPECT_EQ(downloader.GetLastResult(), kDownloadBusy);
    EXPECT_EQ(Thrown([](CTestDownloader& d) { d.AddUrl(L"http://127.0.0.41/x"); }, downloader), kDownloadBusy);
    EXPECT_EQ(Thrown([](CTestDownloader& d) { d.SetTargetPath(L"C:\\x.bin"); }, downloader), kDownloadBusy);
    ASSERT_TRUE(downloader.WaitDone());
    EXPECT_EQ(downloader.GetLastResult(), kDownloadSuccess);
    ExpectSameFile(Out(L"f1500000.bin"), Source(L"f1500000.bin"));
    EXPECT_TRUE(downloader.HasLine(
        L"-1: CDownloader::Run, Download Accelarator is busy. It's currently executing a download task."));
    DumpOnFailure(downloader);
}

TEST_F(DownloaderWine, ConfigurationRefusesBadValues)
{
    const std::wstring base = L"http://127.0.0.41/";
    const std::wstring url260 = base + std::wstring(260 - base.size(), L'a');
    const std::wstring path260 = L"C:\\" + std::wstring(257, L'p');
    CTestDownloader downloader(base + L"x.bin", Out(L"x.bin"), false);

    const struct {
        std::wstring url;
        int32_t result;
    } urls[] = {
        {L"", kDownloadInvalidArgument},
        {L"ftp://127.0.0.41/x.bin", kDownloadInvalidArgument},
        {L"https://127.0.0.41/x.bin", kDownloadInvalidArgument},
        {L"http:/127.0.0.41/x.bin", kDownloadInvalidArgument},
        {url260 + L"a", kDownloadInvalidArgument},
        {url260, 0},
        {L"HTTP://127.0.0.41/X.BIN", 0},
    };
    for (const auto& c : urls) {
        SCOPED_TRACE(Utf8(c.url.substr(0, 40)));
        int32_t result = 0;
        try {
            downloader.AddUrl(c.url);
        } catch (EDownloadError error) {
            result = error;
        }
        EXPECT_EQ(result, c.result);
    }
    const struct {
        std::wstring path;
        int32_t result;
    } paths[] = {
        {L"", kDownloadInvalidArgument}, {L"C:", kDownloadInvalidArgument}, {path260 + L"p", kDownloadInvalidArgument},
        {L"C:\\", 0}, {path260, 0},
    };
    for (const auto& c : paths) {
        SCOPED_TRACE(Utf8(c.path.substr(0, 40)));
        int32_t result = 0;
        try {
            downloader.SetTargetPath(c.path);
        } catch (EDownloadError error) {
            result = error;
        }
        EXPECT_EQ(result, c.result);
    }
    int32_t constructed = 0;
    try {
        CTestDownloader bad(L"ftp://127.0.0.41/x.bin", Out(L"x.bin"), false);
    } catch (EDownloadError error) {
        constructed = error;
    }
    EXPECT_EQ(constructed, kDownloadInvalidArgument);
    downloader.SetMaxSegments(0);
    EXPECT_EQ(downloader.maxSegments, 1u);
}

struct StopCase {
    const char* name;
    const wchar_t* file;
    const char* faults;
    uint64_t progress;  // bytes to see before stopping; 0: stop once the request reached the server
};

// Stop ends a download promptly with result 1 and stage 3.
void StopAndCheck(const StopCase& c, const std::wstring& out)
{
    const std::string tag = UniqueTag();
    SCOPED_TRACE(c.name);
    CTestDownloader downloader(DownloaderWineFaultUrl(c.file, tag, c.faults), out, false);
    downloader.SetMaxSegments(5);
    ASSERT_EQ(downloader.Run(), kDownloadSuccess);
    if (c.progress) {
        ASSERT_TRUE(downloader.WaitForProgress(c.progress));
    } else {
        ASSERT_TRUE(WaitForFaultRequest(tag, [](const CLoggedRequest&) { return true; }));
    }
    const DWORD start = GetTickCount();
    downloader.Stop();
    // Well before the silence limit (30 s) or the server's own wait (60 s)
    // could end a blocked call.
    EXPECT_LT(GetTickCount() - start, 10000u);
    EXPECT_FALSE(downloader.IsBusy());
    EXPECT_EQ(downloader.GetLastResult(), kDownloadStopped);
    ASSERT_TRUE(downloader.WaitDone(10000));  // the completion call follows the end of busy
    EXPECT_EQ(downloader.Stages().back(), kStageFailed);
    EXPECT_TRUE(downloader.HasLine(L"Download complete with errors, last ERROR: 1"));
    EXPECT_FALSE(downloader.HasLine(L"Download complete successfully"));
    if (testing::Test::HasFailure()) std::cout << "downloader log:\n" << Utf8(downloader.AllLines());
}

TEST_F(DownloaderWine, StopEndsPromptlyWhileTheServerResponds)
{
    const StopCase cases[] = {
        // The server answers the probe after 3 s; the stop is seen then.
        {"during a slow probe", L"f1000.bin", "delay=3", 0},
        {"during paced segments", L"f10000000.bin", "rate=200000", 500000},
        {"during a reply that never ends", L"f1000.bin", "endless=1&rate=2000000", 1000000},
    };
    for (const StopCase& c : cases) StopAndCheck(c, Out(c.file));
}

// A server that sends nothing. Wine's WinINet does not return from a blocked
// call when another thread closes its handles (WinINet proper does): the stop
// lets such a call's thread go instead of waiting for the silence limit.
TEST_F(DownloaderWine, StopEndsPromptlyWhileTheServerIsSilent)
{
    const StopCase cases[] = {
        {"during the probe", L"f1000.bin", "delay=60", 0},
        {"with a stalled segment", L"f10000000.bin", "range_start=4000000&stall_after=1000", 8000000},
    };
    for (const StopCase& c : cases) StopAndCheck(c, Out(c.file));
}

// A silent probe is an attempt that failed: the next attempt asks again.
TEST_F(DownloaderWine, SilentProbeIsRetried)
{
    SetWinInetSilenceLimit(2000);
    const std::string tag = UniqueTag();
    CTestDownloader downloader(FaultUrl(L"f1500000.bin", tag, "delay=60&times=1"), Out(L"f1500000.bin"), false);
    EXPECT_EQ(downloader.RunToEnd(), kDownloadSuccess);
    SetWinInetSilenceLimit(kDefaultSilenceLimitMs);
    ExpectSameFile(Out(L"f1500000.bin"), Source(L"f1500000.bin"));
    EXPECT_TRUE(downloader.HasLine(L"-999: Failed establishing connection, attempt #0"));
    DumpOnFailure(downloader);
}

// A segment whose server goes silent mid-reply is not stuck until a stop:
// the read fails at the silence limit, and the segment resumes at once.
TEST_F(DownloaderWine, StalledSegmentRecoversAtTheSilenceLimit)
{
    SetWinInetSilenceLimit(2000);
    const std::string tag = UniqueTag();
    CTestDownloader downloader(FaultUrl(L"f10000000.bin", tag, "range_start=4000000&stall_after=300000&times=1"),
                               Out(L"f10000000.bin"), false);
    downloader.SetMaxSegments(5);
    EXPECT_EQ(downloader.RunToEnd(), kDownloadSuccess);
    SetWinInetSilenceLimit(kDefaultSilenceLimitMs);
    ExpectSameFile(Out(L"f10000000.bin"), Source(L"f10000000.bin"));
    EXPECT_GE(downloader.CountLines(L"-100: Segment 3: failed to read internet resource data"), 1u);
    const std::vector<CLoggedRequest> requests = FaultRequests(tag);
    // Resumed past the bytes it had (as many of the 300000 as had arrived).
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const CLoggedRequest& r) {
        return r.range.size() == std::string("bytes=4300000-6000000").size() && r.range > "bytes=4000000-6000000" &&
               r.range.compare(r.range.size() - 8, 8, "-6000000") == 0 && r.status == 206;
    }));
    DumpOnFailure(downloader);
}

// Headers that lie: an unreadable length is no length. A length larger than
// the data from a server without ranges never completes: the download gives
// up, and is never reported complete. So does a segment whose reply names
// another size than the probe's reply did (the file changed in between).
TEST_F(DownloaderWine, LyingHeaders)
{
    {
        const std::string tag = UniqueTag();
        CTestDownloader downloader(FaultUrl(L"f1500000.bin", tag, "length=abc&accept_ranges=none"), Out(L"f1500000.bin"),
                                   false);
        EXPECT_EQ(downloader.RunToEnd(), kDownloadSuccess);
        ExpectSameFile(Out(L"f1500000.bin"), Source(L"f1500000.bin"));
        EXPECT_TRUE(downloader.HasLine(L"1 segments will be used.\n"));
        DumpOnFailure(downloader);
    }
    const struct {
        const wchar_t* file;
        const char* faults;
        int32_t result;
        const wchar_t* error;
    } cases[] = {
        // Without ranges every restart reads the file again, and it ends
        // again where it ended before.
        {L"f1500000.bin", "length=%2B1000&accept_ranges=none", kDownloadReadFailed,
         L"Segment 1: the server does not deliver the range from 1500000, giving up"},
        {L"f10000000.bin", "range_start=4000000&range_total=10000001", kDownloadBadStatus,
         L"-403: CDownloader::ThreadMain, Segment 3: the resource changed since the probe, giving up"},
    };
    for (const auto& c : cases) {
        const std::string tag = UniqueTag();
        SCOPED_TRACE(Utf8(c.file) + " " + c.faults);
        CTestDownloader downloader(FaultUrl(c.file, tag, c.faults), Out(c.file), false);
        downloader.SetMaxSegments(5);
        downloader.retryInterval = 200;
        EXPECT_EQ(downloader.RunToEnd(), c.result);
        EXPECT_GE(downloader.CountLines(c.error), 1u);
        EXPECT_FALSE(downloader.HasLine(L"Download complete successfully"));
        EXPECT_FALSE(FileExistsW(Out(c.file)));
        DumpOnFailure(downloader);
    }
}

// Credentials written in the URL reach every request, the segments' too.
TEST_F(DownloaderWine, UrlCredentialsReachEverySegment)
{
    const std::string tag = UniqueTag();
    std::wstring url = FaultUrl(L"f10000000.bin", tag, "auth=ann:s3cret");
    url.insert(std::wstring(L"http://").size(), L"ann:s3cret@");
    CTestDownloader downloader(url, Out(L"f10000000.bin"), false);
    downloader.SetMaxSegments(5);
    EXPECT_EQ(downloader.RunToEnd(), kDownloadSuccess);
    ExpectSameFile(Out(L"f10000000.bin"), Source(L"f10000000.bin"));
    std::vector<CLoggedRequest> served;
    for (const CLoggedRequest& request : FaultRequests(tag))
        if (request.status == 200 || request.status == 206) served.push_back(request);
    EXPECT_EQ(RangesOf(served), (std::vector<std::string>{"bytes=0-2047999", "bytes=2000000-4000000", "bytes=4000000-6000000",
                                                          "bytes=6000000-8000000", "bytes=8000000-10000000"}));
    DumpOnFailure(downloader);
}

// A server that answers a range with bytes from another offset (and says
// so) would have them written at the wrong place: refused, and after three
// such answers the download ends without a whole file.
TEST_F(DownloaderWine, RangeFromAnotherOffsetIsRefused)
{
    const std::string tag = UniqueTag();
    CTestDownloader downloader(FaultUrl(L"f10000000.bin", tag, "range_start=2000000&range_shift=1000"),
                               Out(L"f10000000.bin"), false);
    downloader.SetMaxSegments(5);
    downloader.retryInterval = 200;
    EXPECT_EQ(downloader.RunToEnd(), kDownloadBadStatus);
    EXPECT_TRUE(downloader.HasLine(
        L"-403: Segment 2: the server sent \"bytes 2001000-4000000/10000000\" for a range from 2000000"));
    EXPECT_FALSE(downloader.HasLine(L"Download complete successfully"));
    DumpOnFailure(downloader);
}

}  // namespace

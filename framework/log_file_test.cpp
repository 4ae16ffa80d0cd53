/*
 * Tests for the log file, in two parts. The formatting, trimming and switch parsing functions are
 * checked on fixed cases. The file functions are run against scratch files in the temporary
 * folder: several threads write concurrently, a file over the limit is reopened, and a missing
 * folder is opened. Scratch files carry the process id and a fixed prefix, and RemoveScratch
 * deletes only those.
 */
#include "framework/log_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <thread>
#include <unistd.h>
#endif

namespace {

struct PrefixCase {
    CLogTime time;
    uint32_t thread;
    const wchar_t* expected;
};

TEST(LogFile, PrefixHoldsTimeToTheMillisecondAndThread)
{
    // These cases cover zero padding of every field and the largest thread id, written in full.
    const PrefixCase cases[] = {
        {{2024, 5, 1, 9, 3, 7, 42}, 1234, L"2024-05-01 09:03:07.042 [1234] "},
        {{1999, 12, 31, 23, 59, 59, 999}, 0, L"1999-12-31 23:59:59.999 [0] "},
        {{2030, 1, 2, 0, 0, 0, 0}, 4294967295u, L"2030-01-02 00:00:00.000 [4294967295] "},
    };
    for (const PrefixCase& c : cases) EXPECT_EQ(LogLinePrefix(c.time, c.thread), c.expected);
}

TEST(LogFile, LineIsTheTextUnchangedInOneLine)
{
    const CLogTime time{2024, 5, 1, 9, 3, 7, 42};
    const struct {
        std::wstring text;
        std::string expected;
    } cases[] = {
        {L"cmdline: home=\"h\"", "cmdline: home=\"h\""},
        {L"3 segments will be used.\n", "3 segments will be used."},
        {L"two\r\nlines", "two  lines"},
        {L"caf\u00e9 \u20ac", "caf\xc3\xa9 \xe2\x82\xac"},
        {L"", ""},
    };
    // A trailing LF is dropped, an inner CR LF becomes two blanks, and non-ASCII text comes out as
    // UTF-8. An empty text still gives the prefix and CR LF.
    for (const auto& c : cases)
        EXPECT_EQ(LogFileLine(time, 7, c.text), "2024-05-01 09:03:07.042 [7] " + c.expected + "\r\n");
}

TEST(LogFile, TrimKeepsTheNewerHalfInWholeLines)
{
    EXPECT_EQ(TrimReadOffset(kLogTrimSize), kLogTrimSize);  // at the limit: nothing dropped
    EXPECT_EQ(TrimReadOffset(kLogTrimSize + 2), kLogTrimSize / 2 + 1);
    // The first line is 14 characters plus CR LF, so keeping starts at 16. With no LF, the whole
    // length comes back and nothing is kept.
    EXPECT_EQ(TrimKeepFrom("tail of a line\r\nnext\r\n"), 16u);
    EXPECT_EQ(TrimKeepFrom("\nx"), 1u);
    EXPECT_EQ(TrimKeepFrom("no break at all"), 15u);
}

TEST(LogFile, SwitchNamesThePath)
{
    const struct {
        const wchar_t* commandLine;
        const wchar_t* path;
    } cases[] = {
        {L"/log C:\\logs\\setup.log", L"C:\\logs\\setup.log"},
        {L"home=h /log   D:\\x.log ui=full", L"D:\\x.log"},
        {L"/log \"C:\\Some Folder\\s.log\" /info", L"C:\\Some Folder\\s.log"},
        {L"/log \"C:\\open ended", L"C:\\open ended"},
        {L"x=\"/log C:\\y\"", L""},
        {L"/log", L""},
        {L"/log   ", L""},
        {L"/logfile C:\\x", L""},
        {L"a/log C:\\x", L""},
        {L"/LOG C:\\x", L""},
        {L"/logx /log C:\\y", L"C:\\y"},
        {L"", L""},
    };
    // A rejected "/logx" does not stop the search. The switch inside a quoted value, with a letter
    // before it, or in capitals yields nothing.
    for (const auto& c : cases) EXPECT_EQ(FindLogSwitch(c.commandLine), c.path) << c.commandLine;
}

TEST(LogFile, SwitchLeavesTheParameters)
{
    const struct {
        const wchar_t* commandLine;
        const wchar_t* rest;
    } cases[] = {
        {L"/log C:\\x.log install=local ui=full", L"install=local ui=full"},
        {L"home=h /log \"C:\\a b\\x.log\"  ui=full", L"home=h ui=full"},
        {L"home=h /log C:\\x.log", L"home=h "},
        {L"home=h /info", L"home=h /info"},
        {L"/logx C:\\x", L"/logx C:\\x"},
    };
    // The switch's trailing blanks go with it but earlier blanks stay, hence "home=h " when the
    // switch ends the line.
    for (const auto& c : cases) EXPECT_EQ(WithoutLogSwitch(c.commandLine), c.rest) << c.commandLine;
}

std::wstring ScratchLogPath(const char* name)
{
#ifdef _WIN32
    wchar_t folder[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, folder);
    std::wstring path = folder;
    path += L"kx_log_test_";
    for (const char* c = name; *c; ++c) path.push_back(static_cast<wchar_t>(*c));
    return path + L"_" + std::to_wstring(GetCurrentProcessId()) + L".log";
#else
    std::wstring path = L"/tmp/kx_log_test_";
    for (const char* c = name; *c; ++c) path.push_back(static_cast<wchar_t>(*c));
    return path + L"_" + std::to_wstring(::getpid()) + L".log";
#endif
}

std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (const wchar_t c : text) out.push_back(static_cast<char>(c));
    return out;
}

std::string ReadAll(const std::wstring& path)
{
    // Binary mode keeps the CR of every line for the checks below.
    std::ifstream in(Narrow(path), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteAll(const std::wstring& path, const std::string& content)
{
    std::ofstream out(Narrow(path), std::ios::binary | std::ios::trunc);
    out << content;
}

// Deletes the test's own scratch file, named by ScratchLogPath.
void RemoveScratch(const std::wstring& path)
{
    // When the path lacks the scratch prefix, the test fails instead of deleting anything.
    ASSERT_NE(path.find(L"kx_log_test_"), std::wstring::npos);
    std::remove(Narrow(path).c_str());
}

constexpr int kThreads = 4;
constexpr int kLinesPerThread = 300;

void WriteNumberedLines(int thread)
{
    for (int i = 0; i < kLinesPerThread; ++i)
        WriteLogLine(L"thread " + std::to_wstring(thread) + L" line " + std::to_wstring(i) + L" " +
                     std::wstring(static_cast<size_t>(50 + (i * 37) % 400), L'x'));
}

#ifdef _WIN32
DWORD WINAPI WriterEntry(void* thread)
{
    // The thread index travels in the pointer value itself.
    WriteNumberedLines(static_cast<int>(reinterpret_cast<intptr_t>(thread)));
    return 0;
}
#endif

TEST(LogFile, LinesOfSeveralThreadsAreWholeAndInOrder)
{
    const std::wstring path = ScratchLogPath("threads");
    // Removes a file left over from an earlier run, so only this run's lines are counted.
    RemoveScratch(path);
    ASSERT_TRUE(OpenLogFile(path));
    EXPECT_EQ(LogFilePath(), path);
#ifdef _WIN32
    HANDLE threads[kThreads];
    for (int t = 0; t < kThreads; ++t)
        threads[t] = CreateThread(nullptr, 0, &WriterEntry, reinterpret_cast<void*>(static_cast<intptr_t>(t)), 0, nullptr);
    WaitForMultipleObjects(kThreads, threads, TRUE, INFINITE);
    for (HANDLE thread : threads) CloseHandle(thread);
#else
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(WriteNumberedLines, t);
    for (std::thread& thread : threads) thread.join();
#endif
    CloseLogFile();
    // This line goes nowhere once the log is closed; the line count below shows it reached no
    // file.
    WriteLogLine(L"after the close: nowhere");

    std::istringstream lines(ReadAll(path));
    std::string line;
    int next[kThreads] = {};
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        ASSERT_FALSE(line.empty());
        ASSERT_EQ(line.back(), '\r') << line;
        line.pop_back();
        // "date time [id] thread T line N xxx...": whole, and each thread's in its order.
        const size_t text = line.find("] thread ");
        ASSERT_NE(text, std::string::npos) << line;
        int thread = -1;
        int number = -1;
        int length = 0;
        // %n stores how far the scan got, so text + length is where the x's begin. A wrong count
        // of x's would mean a line was cut or mixed.
        ASSERT_EQ(std::sscanf(line.c_str() + text, "] thread %d line %d %n", &thread, &number, &length), 2) << line;
        ASSERT_TRUE(thread >= 0 && thread < kThreads);
        // next holds each thread's expected line number, so a thread's lines out of order fail.
        EXPECT_EQ(number, next[thread]++) << line;
        EXPECT_EQ(line.substr(text + length), std::string(static_cast<size_t>(50 + (number * 37) % 400), 'x'));
    }
    EXPECT_EQ(count, kThreads * kLinesPerThread);
    RemoveScratch(path);
}

TEST(LogFile, AFileBeyondTheLimitLosesItsOlderHalf)
{
    const std::wstring path = ScratchLogPath("trim");
    std::string content;
    for (int i = 0; content.size() <= kLogTrimSize + 1000; ++i) content += "old line " + std::to_string(i) + "\r\n";
    WriteAll(path, content);
    ASSERT_TRUE(OpenLogFile(path));
    WriteLogLine(L"first line of the new run");
    CloseLogFile();

    const std::string trimmed = ReadAll(path);
    const size_t half = content.size() / 2;
    // The file is under twice the limit, so trimming reads from content.size() / 2 and keeps what
    // follows the first LF there, which starts at this offset.
    const size_t keptFrom = content.find('\n', half) + 1;
    ASSERT_GT(trimmed.size(), content.size() - keptFrom);
    EXPECT_TRUE(trimmed.substr(0, content.size() - keptFrom) == content.substr(keptFrom));
    EXPECT_LT(trimmed.size(), content.size() / 2 + 200);
    EXPECT_NE(trimmed.find("] first line of the new run\r\n"), std::string::npos);

    // Under the limit the file stays whole and the run appends.
    ASSERT_TRUE(OpenLogFile(path));
    WriteLogLine(L"second run");
    CloseLogFile();
    const std::string appended = ReadAll(path);
    // Under the limit now, the file keeps all of its earlier bytes and the new line is appended.
    EXPECT_TRUE(appended.substr(0, trimmed.size()) == trimmed);
    EXPECT_NE(appended.find("] second run\r\n"), std::string::npos);
    RemoveScratch(path);
}

TEST(LogFile, AFolderThatDoesNotExistOpensNothing)
{
#ifdef _WIN32
    const std::wstring path = ScratchLogPath("missing") + L"\\no\\such\\setup.log";
#else
    const std::wstring path = ScratchLogPath("missing") + L"/no/such/setup.log";
#endif
    // The earlier tests closed their logs, and a failed open sets no path, so none is reported.
    EXPECT_FALSE(OpenLogFile(path));
    EXPECT_EQ(LogFilePath(), L"");
}

}  // namespace

/*
 * Google tests that run the probe program under RunDebuggee, one mode per test, and check what the
 * result records: debug lines in order, answered message boxes, a passed-on exception, a timeout
 * and a start failure, plus the Z: path mapping that locates the probe.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness/debuggee.h"
#include "tests/harness/host_path.h"

namespace {

std::wstring ProbeCommand(const wchar_t* mode)
{
    // The probe's host path is mapped to its Wine form and quoted so that spaces in it stay one
    // word; the mode becomes the probe's only argument.
    return L"\"" + HostPathToWindows(KX_HARNESS_PROBE) + L"\" " + mode;
}

DebuggeeOptions WithTimeout(DWORD ms, bool closeBoxes)
{
    DebuggeeOptions options;
    options.timeoutMs = ms;
    options.closeMessageBoxes = closeBoxes;
    return options;
}

TEST(RunDebuggee, CollectsWideAnsiEmptyAndLongLinesInOrder)
{
    std::vector<std::wstring> live;
    DebuggeeOptions options = WithTimeout(30000, false);
    // Lines reported live on this thread must match the collected ones exactly.
    options.onDebugLine = [&live](const std::wstring& line) { live.push_back(line); };

    const DebuggeeResult result = RunDebuggee(ProbeCommand(L"lines"), options);

    ASSERT_TRUE(result.started);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 7u);
    EXPECT_EQ(result.unhandledException, 0u);
    // Four lines: CR/LF endings are stripped from the first two, and an empty string still counts
    // as a line.
    ASSERT_EQ(result.debugLines.size(), 4u);
    EXPECT_EQ(result.debugLines[0], L"wide line");
    EXPECT_EQ(result.debugLines[1], L"ansi line");
    EXPECT_EQ(result.debugLines[2], L"");
    // Spans several pages of the program's memory.
    EXPECT_EQ(result.debugLines[3].size(), 30000u);
    EXPECT_EQ(result.debugLines[3].find_first_not_of(L'x'), std::wstring::npos);
    EXPECT_TRUE(live == result.debugLines);
}

TEST(RunDebuggee, AnswersEachMessageBoxAndNamesItsIcon)
{
    const DebuggeeResult result = RunDebuggee(ProbeCommand(L"boxes"), WithTimeout(60000, true));

    ASSERT_TRUE(result.started);
    ASSERT_FALSE(result.timedOut);
    const EBoxIcon icons[] = {EBoxIcon::None, EBoxIcon::Information, EBoxIcon::Warning, EBoxIcon::Error,
                              EBoxIcon::Question};
    // Five OK boxes, one per icon, then the retry box.
    ASSERT_EQ(result.boxes.size(), 6u);
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const MessageBoxRecord& box = result.boxes[i];
        EXPECT_EQ(box.caption, L"caption " + std::to_wstring(i));
        EXPECT_EQ(box.text, L"first line\nsecond line");
        EXPECT_EQ(box.icon, icons[i]);
        EXPECT_EQ(box.buttons, std::vector<std::wstring>{L"OK"});
        EXPECT_EQ(box.pressedButton, IDOK);
    }
    const MessageBoxRecord& retry = result.boxes[5];
    EXPECT_EQ(retry.caption, L"retry box");
    EXPECT_EQ(retry.buttons.size(), 2u);
    // The retry box has no OK button, and the test expects it to be answered Cancel.
    EXPECT_EQ(retry.pressedButton, IDCANCEL);

    // MessageBoxW returns IDOK (1) for each OK box and IDCANCEL (2) for the retry box, which the
    // probe reports as debug lines.
    const std::vector<std::wstring> answers = {L"answer: 1", L"answer: 1", L"answer: 1",
                                               L"answer: 1", L"answer: 1", L"answer: 2"};
    EXPECT_EQ(result.debugLines, answers);
}

TEST(RunDebuggee, PassesExceptionsOnToTheProgram)
{
    const DebuggeeResult result = RunDebuggee(ProbeCommand(L"crash"), WithTimeout(30000, false));

    ASSERT_TRUE(result.started);
    EXPECT_FALSE(result.timedOut);
    // The debugger passes the exception back unhandled, so the probe has no handler and the
    // second-chance code is recorded.
    EXPECT_EQ(result.unhandledException, 0xE0000001u);
}

TEST(RunDebuggee, TerminatesAProgramThatOutlivesItsTimeout)
{
    // The probe waits forever, so only the 500 ms limit ends it.
    const DebuggeeResult result = RunDebuggee(ProbeCommand(L"hang"), WithTimeout(500, false));

    ASSERT_TRUE(result.started);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.exitCode, kTimedOutExitCode);
}

TEST(RunDebuggee, ReportsAProgramThatCannotStart)
{
    // The program does not exist on drive Z:, so CreateProcessW fails.
    const DebuggeeResult result = RunDebuggee(L"Z:\\nonexistent\\nothing-here.exe", WithTimeout(30000, false));

    EXPECT_FALSE(result.started);
    EXPECT_NE(result.startError, static_cast<DWORD>(ERROR_SUCCESS));
}

TEST(HostPathToWindows, MapsAbsoluteHostPathsToDriveZ)
{
    // A leading slash adds the Z: drive; a relative path only has its slashes turned.
    EXPECT_EQ(HostPathToWindows("/work/main/a.exe"), L"Z:\\work\\main\\a.exe");
    EXPECT_EQ(HostPathToWindows("dir/a.exe"), L"dir\\a.exe");
}

}  // namespace

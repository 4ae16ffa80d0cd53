// The setup log: where a run writes it, what a run's part holds, and the
// line of the failure box that names it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/setup_run.h"
#include "tests/test_text.h"

namespace {

// Converts UTF-8 to UTF-16 in two calls: the first, with no buffer, returns the length in wide
// characters, and the second fills a string of exactly that size. A failed or empty conversion
// gives an empty string.
std::wstring FromUtf8(const std::string& bytes)
{
    const int length = static_cast<int>(bytes.size());
    const int size = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), length, nullptr, 0);
    std::wstring text(static_cast<size_t>(size > 0 ? size : 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), length, text.data(), size);
    return text;
}

// Any readable attributes count as present, so this is true for a folder as well as a file.
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The lines a run appended to a log that held `before` bytes, without the
// time and thread prefix ("YYYY-MM-DD HH:MM:SS.mmm [id] ").
std::vector<std::wstring> RunLines(const std::wstring& path, size_t before)
{
    const std::string bytes = ReadFileBytes(path);
    std::vector<std::wstring> lines;
    // `before` is the file size taken before the run. A smaller file now means no offset into it
    // points at this run's first line.
    if (bytes.size() < before) {
        ADD_FAILURE() << "the log shrank";
        return lines;
    }
    size_t at = before;
    while (at < bytes.size()) {
        // Each log line ends with CRLF. A trailing piece without one is reported, and reading
        // stops there.
        const size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos) {
            ADD_FAILURE() << "a line without its end: " << bytes.substr(at);
            break;
        }
        const std::string line = bytes.substr(at, end - at);
        at = end + 2;
        const size_t prefix = line.find("] ");
        // Checks the fixed shape of the prefix: '-' at 4, the space after the date at 10, '.'
        // before the milliseconds at 19, the space at 23 and '[' at 24. The kept text starts after
        // the first "] ".
        if (line.size() < 27 || line[4] != '-' || line[10] != ' ' || line[19] != '.' || line[23] != ' ' ||
            line[24] != '[' || prefix == std::string::npos) {
            ADD_FAILURE() << "no time and thread before: " << line;
            continue;
        }
        // Only the message is kept. It is decoded from UTF-8 so it compares directly with the wide
        // debug lines the harness captured.
        lines.push_back(FromUtf8(line.substr(prefix + 2)));
    }
    return lines;
}

// Returns 0 for a missing file, so RunLines then reads the whole log from its start.
size_t FileSize(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return data.nFileSizeLow;
}

// Every debug line of the run, in order, after the run's header line.
void ExpectRunInLog(const DebuggeeResult& result, const std::vector<std::wstring>& lines,
                    const std::wstring& commandLine)
{
    // The log must hold the header, then each debug line in the same order. The size check makes
    // an extra or missing log line fail, not only a differing one.
    ASSERT_FALSE(lines.empty());
    const std::wstring& header = lines[0];
    // rfind at position 0 is a starts-with test on the header.
    EXPECT_EQ(header.rfind(L"Kestrilon setup 1.0.0.0 started; command line: ", 0), 0u) << Utf8(header);
    EXPECT_NE(header.find(commandLine + L"; OS: "), std::wstring::npos) << Utf8(header);
    EXPECT_NE(header.find(L"; interface: full"), std::wstring::npos) << Utf8(header);
    ASSERT_EQ(lines.size(), result.debugLines.size() + 1);
    for (size_t i = 0; i < result.debugLines.size(); ++i) EXPECT_EQ(lines[i + 1], result.debugLines[i]);
}

TEST_F(SetupRunTest, LogByDefaultInTheTemporaryFolderAndNamedByTheFailureBox)
{
    const std::wstring log = DefaultLogFile();
    // The default log may already hold earlier runs. Only bytes past this size belong to this run.
    const size_t before = FileSize(log);
    const std::wstring arguments = L"install=local ui=full";
    const DebuggeeResult result = Run(ESetupBuild::NoArgs, arguments);

    EXPECT_EQ(result.exitCode, 1603u);
    ASSERT_EQ(result.boxes.size(), 1u);
    EXPECT_EQ(result.boxes[0].text, WithLogLine(L"Installation package was not found."));
    EXPECT_EQ(CountLines(result.debugLines, L"Setup failed: Installation package was not found."), 1u);
    ExpectRunInLog(result, RunLines(log, before), arguments);
    // Beside the working folder, not inside it.
    EXPECT_FALSE(Exists(WorkingFolder() + L"\\KestrilonSetup.log"));
}

TEST_F(SetupRunTest, LogSwitchChoosesTheFile)
{
    const std::wstring log = m_folder + L"chosen.log";
    // The path is quoted here. The fallback test below passes it unquoted.
    const std::wstring arguments = L"/log \"" + log + L"\" install=local ui=full";
    const DebuggeeResult result = Run(ESetupBuild::NoArgs, arguments);

    ASSERT_EQ(result.boxes.size(), 1u);
    EXPECT_EQ(result.boxes[0].text, WithLogLine(L"Installation package was not found.", log));
    // A fresh file chosen by the switch, so its whole content belongs to this run.
    ExpectRunInLog(result, RunLines(log, 0), arguments);
}

TEST_F(SetupRunTest, LogSwitchToAMissingFolderFallsBackToTheDefault)
{
    const std::wstring missing = m_folder + L"no-such-folder\\setup.log";
    const std::wstring log = DefaultLogFile();
    const size_t before = FileSize(log);
    const std::wstring arguments = L"/log " + missing + L" install=local ui=full";
    const DebuggeeResult result = Run(ESetupBuild::NoArgs, arguments);

    // When the chosen file cannot be opened, the notice must be the very first debug line, naming
    // both paths.
    const std::wstring notice = L"The log file \"" + missing + L"\" cannot be opened; the log is written to \"" + log +
                                L"\" instead.";
    ASSERT_FALSE(result.debugLines.empty());
    EXPECT_EQ(result.debugLines[0], notice);
    ASSERT_EQ(result.boxes.size(), 1u);
    EXPECT_EQ(result.boxes[0].text, WithLogLine(L"Installation package was not found.", log));
    ExpectRunInLog(result, RunLines(log, before), arguments);
    // The fallback must not create the missing folder or file.
    EXPECT_FALSE(Exists(missing));
}

TEST_F(SetupRunTest, LogSwitchWorksWithEmbeddedArguments)
{
    const std::wstring log = m_folder + L"embedded.log";
    // The embedded build still takes a /log switch from the real command line, and the header must
    // record that line exactly.
    const DebuggeeResult result = Run(ESetupBuild::Embedded, L"/log " + log + L" /info");

    EXPECT_EQ(result.boxes.size(), 2u);  // the /info boxes
    const std::vector<std::wstring> lines = RunLines(log, 0);
    ASSERT_EQ(lines.size(), result.debugLines.size() + 1);
    EXPECT_NE(lines[0].find(L"; command line: /log " + log + L" /info; OS: "), std::wstring::npos) << Utf8(lines[0]);
}

}  // namespace

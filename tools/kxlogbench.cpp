// kxlogbench: what the setup log costs inside the program, for
// bench/log_bench.sh. Times, with the program's own log code, in FOLDER:
// opening a new log, writing lines of a typical length to it, the same
// lines with no log open (what remains of a line's cost without a file),
// and the start-up trim of a log that has just passed its size limit.
//
//   kxlogbench FOLDER [LINES]
//
// Prints "name: value" lines (microseconds); asserts nothing.
#include <windows.h>

#include <cstdint>
#include <string>

#include "framework/log_file.h"

namespace {

void Print(const std::string& text)
{
    DWORD written = 0;
    const std::string line = text + "\n";
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

double Seconds()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER value;
        QueryPerformanceFrequency(&value);
        return value;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

std::string Micro(double seconds)
{
    // Two decimals, without the printf family.
    const auto hundredths = static_cast<uint64_t>(seconds * 1e8 + 0.5);
    std::string fraction = std::to_string(hundredths % 100);
    if (fraction.size() < 2) fraction.insert(0, "0");
    return std::to_string(hundredths / 100) + "." + fraction;
}

uint64_t FileSize(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) {
        Print("usage: kxlogbench FOLDER [LINES]");
        return 2;
    }
    const std::wstring path = std::wstring(argv[1]) + L"\\kxlogbench.log";
    const int lines = argc > 2 ? _wtoi(argv[2]) : 20000;
    if (lines <= 0) return 2;
    // As long as a typical line of a run (the service's reply is longer,
    // most others shorter).
    const std::wstring text =
        L"setup recv 127.0.0.2: product_install=\"http://127.0.0.6/kx-5.0.0.1.msi\" version=\"5.0.0.1\"";
    DeleteFileW(path.c_str());

    double start = Seconds();
    if (!OpenLogFile(path)) {
        Print("cannot open the log file");
        return 1;
    }
    Print("open a new log: " + Micro(Seconds() - start));

    start = Seconds();
    for (int i = 0; i < lines; ++i) WriteLogLine(text);
    const double written = Seconds() - start;
    Print("line written: " + Micro(written / lines) + " (" + std::to_string(lines) + " lines, " +
          std::to_string(FileSize(path)) + " bytes)");
    CloseLogFile();

    start = Seconds();
    for (int i = 0; i < lines; ++i) WriteLogLine(text);
    Print("line with no log open: " + Micro((Seconds() - start) / lines));

    // The file is far past the limit now: the first open keeps the newest
    // 1 MiB; lines then take it just past the limit, as a run's would, and
    // the next open trims it to its newer half.
    OpenLogFile(path);
    while (FileSize(path) <= kLogTrimSize) WriteLogLine(text);
    CloseLogFile();
    const uint64_t before = FileSize(path);
    start = Seconds();
    OpenLogFile(path);
    const double trim = Seconds() - start;
    CloseLogFile();
    Print("open and trim a log just past the limit: " + Micro(trim) + " (" + std::to_string(before) + " to " +
          std::to_string(FileSize(path)) + " bytes)");
    start = Seconds();
    OpenLogFile(path);
    Print("open a log under the limit: " + Micro(Seconds() - start));
    CloseLogFile();
    DeleteFileW(path.c_str());
    return 0;
}

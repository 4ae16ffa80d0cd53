// kxrun: runs a program as a debuggee and prints what it reported.
//   kxrun.exe [--close-boxes] [--timeout=MS] [--installed-product=COMPONENT]
//             [--arguments-file=FILE] -- program.exe args...
// Output (UTF-8): "debug: <line>" per debug string, "box: caption=<..>
// icon=<..> text=<..>" per message box (line breaks in the text shown as \n),
// and "exit: <code>" at the end; with --installed-product, then "installed:
// <product code> version <version>" for the product that owns the component
// as Windows Installer reports it, or "installed: none". The program's
// command line is passed on exactly as written after "--", followed by the
// UTF-8 text of the arguments file (a shell cannot hand over quotes inside
// words unchanged).
#include <windows.h>

#include <msi.h>

#include <cwchar>
#include <mutex>
#include <string>

#include "framework/unique_handle.h"
#include "tests/harness/debuggee.h"
#include "tests/test_text.h"

namespace {

std::mutex g_outputLock;

void WriteUtf8Line(const std::wstring& line)
{
    const std::string bytes = Utf8(line + L"\n");
    const std::lock_guard<std::mutex> guard(g_outputLock);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::wstring ShowLineBreaks(const std::wstring& text)
{
    std::wstring shown;
    for (wchar_t c : text) {
        if (c == L'\n')
            shown += L"\\n";
        else if (c == L'\r')
            shown += L"\\r";
        else
            shown += c;
    }
    return shown;
}

bool IsBlank(wchar_t c)
{
    return c == L' ' || c == L'\t';
}

// Splits the raw command line into kxrun's own words and the program's
// command line after "--", which stays exactly as typed.
bool SplitCommandLine(const wchar_t* raw, std::vector<std::wstring>& options, std::wstring& programLine)
{
    const wchar_t* cursor = raw;
    // kxrun's own path, possibly quoted.
    if (*cursor == L'"') {
        ++cursor;
        while (*cursor && *cursor != L'"') ++cursor;
        if (*cursor) ++cursor;
    } else {
        while (*cursor && !IsBlank(*cursor)) ++cursor;
    }
    for (;;) {
        while (IsBlank(*cursor)) ++cursor;
        if (!*cursor) return false;
        const wchar_t* wordStart = cursor;
        while (*cursor && !IsBlank(*cursor)) ++cursor;
        std::wstring word(wordStart, cursor);
        if (word == L"--") break;
        options.push_back(word);
    }
    while (IsBlank(*cursor)) ++cursor;
    programLine = cursor;
    return !programLine.empty();
}

int Usage()
{
    WriteUtf8Line(L"usage: kxrun.exe [--close-boxes] [--timeout=MS] [--installed-product=COMPONENT] "
                  L"[--arguments-file=FILE] -- program.exe args...");
    return 2;
}

// The text of a UTF-8 file without its line breaks; false when unreadable.
bool ReadArgumentsFile(const std::wstring& path, std::wstring& text)
{
    const UniqueFileHandle file(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    std::string bytes(65536, '\0');
    DWORD read = 0;
    if (!file || !ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)) return false;
    bytes.resize(read);
    while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.pop_back();
    text.assign(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()),
                                                        nullptr, 0)),
                L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(),
                        static_cast<int>(text.size()));
    return true;
}

void ReportInstalledProduct(const std::wstring& component)
{
    wchar_t productCode[39] = {};
    if (MsiGetProductCodeW(component.c_str(), productCode) != ERROR_SUCCESS) {
        WriteUtf8Line(L"installed: none");
        return;
    }
    wchar_t version[64] = {};
    DWORD length = ARRAYSIZE(version);
    if (MsiGetProductInfoW(productCode, L"VersionString", version, &length) != ERROR_SUCCESS) version[0] = L'\0';
    WriteUtf8Line(std::wstring(L"installed: ") + productCode + L" version " + version);
}

}  // namespace

int wmain()
{
    std::vector<std::wstring> words;
    std::wstring programLine;
    if (!SplitCommandLine(GetCommandLineW(), words, programLine)) return Usage();

    DebuggeeOptions options;
    std::wstring productComponent;
    for (const std::wstring& word : words) {
        if (word == L"--close-boxes") {
            options.closeMessageBoxes = true;
        } else if (word.rfind(L"--timeout=", 0) == 0) {
            wchar_t* end = nullptr;
            const unsigned long ms = std::wcstoul(word.c_str() + 10, &end, 10);
            if (end == word.c_str() + 10 || *end) return Usage();
            options.timeoutMs = ms;
        } else if (word.rfind(L"--installed-product=", 0) == 0) {
            productComponent = word.substr(20);
        } else if (word.rfind(L"--arguments-file=", 0) == 0) {
            std::wstring text;
            if (!ReadArgumentsFile(word.substr(17), text)) return Usage();
            if (!text.empty()) programLine += L" " + text;
        } else {
            return Usage();
        }
    }
    options.onDebugLine = [](const std::wstring& line) { WriteUtf8Line(L"debug: " + line); };
    options.onMessageBox = [](const MessageBoxRecord& box) {
        WriteUtf8Line(L"box: caption=" + box.caption + L" icon=" + BoxIconName(box.icon) +
                      L" text=" + ShowLineBreaks(box.text));
    };

    const DebuggeeResult result = RunDebuggee(programLine, options);
    if (!result.started) {
        WriteUtf8Line(L"error: cannot start the program (error " + std::to_wstring(result.startError) + L")");
        return 2;
    }
    if (result.unhandledException) {
        wchar_t code[16] = {};
        wsprintfW(code, L"0x%08lX", result.unhandledException);
        WriteUtf8Line(std::wstring(L"exception: ") + code);
    }
    if (result.timedOut) WriteUtf8Line(L"timeout: the program was terminated");
    WriteUtf8Line(L"exit: " + std::to_wstring(result.exitCode));
    if (!productComponent.empty()) ReportInstalledProduct(productComponent);
    return result.timedOut ? 3 : 0;
}

// kxrun: runs a program as a debuggee and prints what it reported.
//   kxrun.exe [--close-boxes] [--timeout=MS] [--installed-product=COMPONENT]
//             [--arguments-file=FILE] [--pictures=FOLDER] -- program.exe args...
// Output (UTF-8): "debug: <line>" per debug string, "box: caption=<..>
// icon=<..> text=<..>" per message box (line breaks in the text shown as \n),
// and "exit: <code>" at the end; with --installed-product, then "installed:
// <product code> version <version>" for the product that owns the component
// as Windows Installer reports it, or "installed: none". The program's
// command line is passed on exactly as written after "--", followed by the
// UTF-8 text of the arguments file (a shell cannot hand over quotes inside
// words unchanged).
// With --pictures (and --close-boxes), kxrun also pictures the progress
// dialog once its bar shows a part done, closes the dialog as a user would,
// pictures the "Are you sure you want to cancel?" question and answers No,
// so the install goes on: FOLDER\progress-dialog.bmp and
// FOLDER\cancel-question.bmp, each reported as "picture: <path>".
#include <windows.h>

#include <commctrl.h>
#include <msi.h>

#include <atomic>
#include <thread>

#include <cwchar>
#include <mutex>
#include <optional>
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
                  L"[--arguments-file=FILE] [--pictures=FOLDER] -- program.exe args...");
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

// Saves what the screen shows of the window as a 24-bit BMP file.
bool SaveWindowPicture(HWND window, const std::wstring& path)
{
    RECT rect{};
    if (!GetWindowRect(window, &rect)) return false;
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0) return false;
    const UniqueScreenDc screen(GetDC(nullptr));
    const UniqueMemoryDc memory(CreateCompatibleDC(screen.Get()));
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // bottom-up, as a BMP file stores it
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const UniqueBitmap bitmap(CreateDIBSection(screen.Get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!screen || !memory || !bitmap || !bits) return false;
    const HGDIOBJ previous = SelectObject(memory.Get(), bitmap.Get());
    const bool copied = BitBlt(memory.Get(), 0, 0, width, height, screen.Get(), rect.left, rect.top, SRCCOPY) != 0;
    GdiFlush();
    SelectObject(memory.Get(), previous);
    if (!copied) return false;

    const DWORD imageBytes = static_cast<DWORD>(((width * 3 + 3) & ~3) * height);
    BITMAPFILEHEADER header{};
    header.bfType = 0x4D42;  // "BM"
    header.bfOffBits = sizeof header + sizeof info.bmiHeader;
    header.bfSize = header.bfOffBits + imageBytes;
    const UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    return file && WriteFile(file.Get(), &header, sizeof header, &written, nullptr) &&
           WriteFile(file.Get(), &info.bmiHeader, sizeof info.bmiHeader, &written, nullptr) &&
           WriteFile(file.Get(), bits, imageBytes, &written, nullptr) && written == imageBytes;
}

bool SendWithTimeout(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD_PTR& answer)
{
    return SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, 5000, &answer) != 0;
}

std::wstring ControlText(HWND window)
{
    wchar_t text[512] = {};
    DWORD_PTR copied = 0;
    if (!SendWithTimeout(window, WM_GETTEXT, ARRAYSIZE(text), reinterpret_cast<LPARAM>(text), copied)) return {};
    return text;
}

struct DialogSearch {
    DWORD processId;
    const wchar_t* childClass;     // a child of this class, or
    const std::wstring* boxText;   // a message box with this text
    HWND found;
};

BOOL CALLBACK FindDialog(HWND window, LPARAM context)
{
    auto* search = reinterpret_cast<DialogSearch*>(context);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    wchar_t className[16] = {};
    if (processId != search->processId || !IsWindowVisible(window) || !GetClassNameW(window, className, 16) ||
        std::wcscmp(className, L"#32770") != 0)
        return TRUE;
    if (search->childClass && FindWindowExW(window, nullptr, search->childClass, nullptr)) search->found = window;
    if (search->boxText) {
        const HWND text = GetDlgItem(window, 0xFFFF);
        if (text && ControlText(text) == *search->boxText) search->found = window;
    }
    return search->found ? FALSE : TRUE;
}

// Pictures the progress dialog and the cancel question of one run.
class CPictureTaker {
public:
    explicit CPictureTaker(std::wstring folder) : m_folder(std::move(folder)) {}
    ~CPictureTaker()
    {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }

    // Watches the program's progress dialog from now on.
    void Start(DWORD processId)
    {
        m_processId = processId;
        m_thread = std::thread([this] { WatchProgress(); });
    }

    // The watcher's answer to a box: the cancel question is pictured and
    // answered No, any other box gets the default answer.
    int Choose(const MessageBoxRecord& box)
    {
        if (box.text != L"Are you sure you want to cancel?") return IDOK;
        DialogSearch search{m_processId, nullptr, &box.text, nullptr};
        EnumWindows(&FindDialog, reinterpret_cast<LPARAM>(&search));
        if (search.found) Save(search.found, L"cancel-question.bmp");
        return IDNO;
    }

private:
    void WatchProgress()
    {
        int partDoneSeen = 0;
        while (!m_stop) {
            Sleep(100);
            DialogSearch search{m_processId, PROGRESS_CLASSW, nullptr, nullptr};
            EnumWindows(&FindDialog, reinterpret_cast<LPARAM>(&search));
            if (!search.found) continue;
            const HWND bar = FindWindowExW(search.found, nullptr, PROGRESS_CLASSW, nullptr);
            DWORD_PTR position = 0, high = 0;
            if (!SendWithTimeout(bar, PBM_GETPOS, 0, 0, position) ||
                !SendWithTimeout(bar, PBM_GETRANGE, FALSE, 0, high) || high == 0)
                continue;
            // A part done: a fifth at least, and not yet the end. Two polls in
            // a row, so the text beside the bar has been painted too.
            partDoneSeen = position * 5 >= high && position < high ? partDoneSeen + 1 : 0;
            if (partDoneSeen < 2) continue;
            Save(search.found, L"progress-dialog.bmp");
            // Closed as a user closes it: the close box of its caption.
            PostMessageW(search.found, WM_SYSCOMMAND, SC_CLOSE, 0);
            return;
        }
    }

    void Save(HWND window, const wchar_t* name)
    {
        const std::wstring path = m_folder + L"\\" + name;
        if (SaveWindowPicture(window, path))
            WriteUtf8Line(L"picture: " + path);
        else
            WriteUtf8Line(L"picture: could not save " + path);
    }

    std::wstring m_folder;
    DWORD m_processId = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace

int wmain()
{
    std::vector<std::wstring> words;
    std::wstring programLine;
    if (!SplitCommandLine(GetCommandLineW(), words, programLine)) return Usage();

    DebuggeeOptions options;
    std::wstring productComponent;
    std::wstring pictureFolder;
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
        } else if (word.rfind(L"--pictures=", 0) == 0) {
            pictureFolder = word.substr(11);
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

    std::optional<CPictureTaker> pictures;
    if (!pictureFolder.empty()) {
        pictures.emplace(pictureFolder);
        options.onStarted = [&pictures](DWORD processId) { pictures->Start(processId); };
        options.chooseButton = [&pictures](const MessageBoxRecord& box) { return pictures->Choose(box); };
    }

    const DebuggeeResult result = RunDebuggee(programLine, options);
    pictures.reset();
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

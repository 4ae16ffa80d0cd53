// Threading: one watcher thread per CMessageBoxWatcher polls the top-level
// windows every few milliseconds until the stop event is set. Everything it
// records is handed over only after the thread has been joined, so no lock is
// needed. Messages to the watched program go with a timeout, so a program that
// hangs or dies cannot hold the watcher.
//
// The icon of another process's message box cannot be read through its
// handle (icon handles do not cross processes), so the watcher compares the
// icon control's pixels on the screen with the system's standard icons drawn
// here. Until the box has painted, nothing matches and the next poll tries
// again.
#include "tests/harness/message_box_watcher.h"

#include <algorithm>
#include <cwchar>

namespace {

constexpr DWORD kPollMs = 20;
constexpr UINT kMessageTimeoutMs = 5000;
// A shown icon that still matches no standard icon after this long is Unknown.
constexpr DWORD kIconSettleMs = 3000;
// The system's message box holds its text in this static control.
constexpr int kTextControlId = 0xFFFF;

// A top-down 32-bit bitmap selected into a memory DC, for pixel comparison.
class CPixelCanvas {
public:
    CPixelCanvas(HDC reference, int width, int height) : m_width(width), m_height(height)
    {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        m_dc.Reset(CreateCompatibleDC(reference));
        m_bitmap.Reset(CreateDIBSection(reference, &info, DIB_RGB_COLORS, &m_bits, nullptr, 0));
        if (m_dc && m_bitmap) m_previous = SelectObject(m_dc.Get(), m_bitmap.Get());
    }
    ~CPixelCanvas()
    {
        if (m_previous) SelectObject(m_dc.Get(), m_previous);
    }
    CPixelCanvas(const CPixelCanvas&) = delete;
    CPixelCanvas& operator=(const CPixelCanvas&) = delete;

    bool IsValid() const { return m_previous != nullptr && m_bits != nullptr; }
    HDC Dc() const { return m_dc.Get(); }

    void Fill(DWORD color)
    {
        std::fill_n(static_cast<DWORD*>(m_bits), static_cast<size_t>(m_width) * m_height, color);
    }

    // Colour channels only: the unused fourth byte varies between drivers.
    std::vector<DWORD> Pixels() const
    {
        GdiFlush();
        const auto* bits = static_cast<const DWORD*>(m_bits);
        std::vector<DWORD> pixels(bits, bits + static_cast<size_t>(m_width) * m_height);
        for (DWORD& pixel : pixels) pixel &= 0x00FFFFFF;
        return pixels;
    }

private:
    int m_width;
    int m_height;
    UniqueMemoryDc m_dc;
    UniqueBitmap m_bitmap;
    void* m_bits = nullptr;
    HGDIOBJ m_previous = nullptr;
};

bool SendWithTimeout(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD_PTR& answer)
{
    return SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kMessageTimeoutMs, &answer) != 0;
}

// GetWindowText does not ask controls of other processes; WM_GETTEXT does.
std::wstring WindowText(HWND window)
{
    DWORD_PTR length = 0;
    if (!SendWithTimeout(window, WM_GETTEXTLENGTH, 0, 0, length)) return std::wstring();
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!SendWithTimeout(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), copied))
        return std::wstring();
    text.resize(std::min<size_t>(copied, length));
    return text;
}

bool HasClass(HWND window, const wchar_t* className)
{
    wchar_t name[64] = {};
    return GetClassNameW(window, name, 64) > 0 && _wcsicmp(name, className) == 0;
}

std::vector<HWND> Children(HWND parent, const wchar_t* className)
{
    std::vector<HWND> children;
    for (HWND child = FindWindowExW(parent, nullptr, className, nullptr); child;
         child = FindWindowExW(parent, child, className, nullptr))
        children.push_back(child);
    return children;
}

HWND TextControl(HWND box)
{
    for (HWND child : Children(box, L"Static"))
        if (GetDlgCtrlID(child) == kTextControlId) return child;
    return nullptr;
}

struct TopLevelSearch {
    DWORD processId;
    std::vector<HWND> boxes;
};

BOOL CALLBACK CollectMessageBox(HWND window, LPARAM context)
{
    auto* search = reinterpret_cast<TopLevelSearch*>(context);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId == search->processId && IsWindowVisible(window) && HasClass(window, L"#32770") &&
        TextControl(window))
        search->boxes.push_back(window);
    return TRUE;
}

// Sets icon and returns true when the box shows no icon or one of the
// standard ones; false while a shown icon matches none of them.
bool IdentifyIcon(HWND box, EBoxIcon& icon)
{
    HWND iconControl = nullptr;
    for (HWND child : Children(box, L"Static")) {
        if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON && IsWindowVisible(child)) {
            iconControl = child;
            break;
        }
    }
    DWORD_PTR shown = 0;
    if (!iconControl || !SendWithTimeout(iconControl, STM_GETICON, 0, 0, shown) || shown == 0) {
        icon = EBoxIcon::None;
        return true;
    }

    RECT rect{};
    GetWindowRect(iconControl, &rect);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0) return false;

    const UniqueScreenDc screen(GetDC(nullptr));
    if (!screen) return false;
    CPixelCanvas captured(screen.Get(), width, height);
    if (!captured.IsValid() || !BitBlt(captured.Dc(), 0, 0, width, height, screen.Get(), rect.left, rect.top, SRCCOPY))
        return false;
    const std::vector<DWORD> onScreen = captured.Pixels();

    // The standard icons leave their corners transparent, so the corner shows
    // the background they are drawn on.
    const DWORD background = onScreen.front();
    const struct {
        const wchar_t* id;
        EBoxIcon kind;
    } candidates[] = {
        {IDI_INFORMATION, EBoxIcon::Information},
        {IDI_WARNING, EBoxIcon::Warning},
        {IDI_ERROR, EBoxIcon::Error},
        {IDI_QUESTION, EBoxIcon::Question},
    };
    for (const auto& candidate : candidates) {
        CPixelCanvas drawn(screen.Get(), width, height);
        if (!drawn.IsValid()) return false;
        drawn.Fill(background);
        DrawIconEx(drawn.Dc(), 0, 0, LoadIconW(nullptr, candidate.id), 0, 0, 0, nullptr, DI_NORMAL);
        if (drawn.Pixels() == onScreen) {
            icon = candidate.kind;
            return true;
        }
    }
    return false;
}

}  // namespace

const wchar_t* BoxIconName(EBoxIcon icon)
{
    switch (icon) {
    case EBoxIcon::None: return L"none";
    case EBoxIcon::Information: return L"information";
    case EBoxIcon::Warning: return L"warning";
    case EBoxIcon::Error: return L"error";
    case EBoxIcon::Question: return L"question";
    case EBoxIcon::Unknown: break;
    }
    return L"unknown";
}

CMessageBoxWatcher::CMessageBoxWatcher(DWORD processId, BoxCallback onBox, ButtonChooser choose)
    : m_processId(processId),
      m_onBox(std::move(onBox)),
      m_choose(std::move(choose)),
      m_stop(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
    m_thread = std::thread([this] { Run(); });
}

CMessageBoxWatcher::~CMessageBoxWatcher()
{
    Stop();
}

std::vector<MessageBoxRecord> CMessageBoxWatcher::Stop()
{
    if (m_thread.joinable()) {
        SetEvent(m_stop.Get());
        m_thread.join();
    }
    return std::move(m_boxes);
}

void CMessageBoxWatcher::Run()
{
    try {
        while (WaitForSingleObject(m_stop.Get(), kPollMs) == WAIT_TIMEOUT) Scan();
    } catch (...) {
        // Nothing may leave the thread; the boxes recorded so far stand.
    }
}

void CMessageBoxWatcher::Scan()
{
    // Forget windows that are gone, so that a recycled handle counts as a new box.
    std::erase_if(m_seen, [](const SeenBox& seen) { return !IsWindow(seen.window); });

    TopLevelSearch search{m_processId, {}};
    EnumWindows(&CollectMessageBox, reinterpret_cast<LPARAM>(&search));
    for (HWND box : search.boxes) {
        auto seen = std::find_if(m_seen.begin(), m_seen.end(), [box](const SeenBox& s) { return s.window == box; });
        if (seen == m_seen.end()) seen = m_seen.insert(m_seen.end(), SeenBox{box, GetTickCount(), false});
        if (!seen->answered) seen->answered = Answer(box, *seen);
    }
}

bool CMessageBoxWatcher::Answer(HWND box, SeenBox& seen)
{
    MessageBoxRecord record;
    if (!IdentifyIcon(box, record.icon)) {
        if (GetTickCount() - seen.firstSeenTick < kIconSettleMs) return false;
        record.icon = EBoxIcon::Unknown;
    }
    record.caption = WindowText(box);
    record.text = WindowText(TextControl(box));
    for (HWND button : Children(box, L"Button")) record.buttons.push_back(WindowText(button));

    HWND button = nullptr;
    if (m_choose) {
        record.pressedButton = m_choose(record);
        button = GetDlgItem(box, record.pressedButton);
    }
    for (int fallback : {IDOK, IDCANCEL, IDNO}) {
        if (button) break;
        button = GetDlgItem(box, fallback);
        record.pressedButton = fallback;
    }
    if (!button) record.pressedButton = 0;

    m_boxes.push_back(record);
    if (m_onBox) m_onBox(record);

    if (button) {
        DWORD_PTR ignored = 0;
        SendWithTimeout(button, BM_CLICK, 0, 0, ignored);
    }
    return true;
}

// The hidden web page dialog under Wine, against a page server of the test's
// own on loopback. Wine has a browser control but no HTML engine behind it,
// so the dialog loads pages with a plain GET here; two tests force the
// browser control (Wine's real one, which navigates through urlmon without
// an HTML engine) to show that its events end the dialog too, and that the
// time limit ends a navigation that never reports.
#include "webdialog/web_browser_dialog.h"

#include <ole2.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "webdialog/ax_control_host.h"

namespace {

// Answers every request with one status, or reads it and never answers. A
// redirecting status sends the client on to "/final", which answers 200.
class PageServer {
public:
    static constexpr int kStall = 0;

    explicit PageServer(int status) : m_status(status)
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        m_listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int size = sizeof address;
        if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0 || listen(m_listener, 8) != 0)
            ADD_FAILURE() << "page server: " << WSAGetLastError();
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }

    ~PageServer()
    {
        m_stop = true;
        m_thread.join();
        closesocket(m_listener);
        for (SOCKET held : m_held) closesocket(held);
        WSACleanup();
    }

    std::wstring Url(const std::wstring& path) const { return L"http://127.0.0.1:" + std::to_wstring(m_port) + path; }

    std::vector<std::string> RequestLines()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_requestLines;
    }

private:
    void Serve()
    {
        while (!m_stop) {
            fd_set ready;
            FD_ZERO(&ready);
            FD_SET(m_listener, &ready);
            timeval wait = {0, 50000};
            if (select(0, &ready, nullptr, nullptr, &wait) <= 0) continue;
            SOCKET client = accept(m_listener, nullptr, nullptr);
            if (client == INVALID_SOCKET) continue;
            std::string request;
            char buffer[4096];
            int got;
            while (request.find("\r\n\r\n") == std::string::npos && (got = recv(client, buffer, sizeof buffer, 0)) > 0)
                request.append(buffer, got);
            {
                std::lock_guard<std::mutex> guard(m_lock);
                m_requestLines.push_back(request.substr(0, request.find("\r\n")));
            }
            if (m_status == kStall) {
                m_held.push_back(client);
                continue;
            }
            const bool redirect = m_status >= 300 && m_status < 400 && request.rfind("GET /final ", 0) != 0;
            const int status = m_status >= 300 && m_status < 400 && !redirect ? 200 : m_status;
            const std::string reply = "HTTP/1.1 " + std::to_string(status) +
                                      " Answer\r\nContent-Type: text/html\r\nContent-Length: 2\r\n" +
                                      (redirect ? "Location: /final\r\n" : "") + "Connection: close\r\n\r\nok";
            send(client, reply.data(), static_cast<int>(reply.size()), 0);
            shutdown(client, SD_SEND);
            closesocket(client);
        }
    }

    int m_status;
    SOCKET m_listener = INVALID_SOCKET;
    unsigned short m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_lock;
    std::vector<std::string> m_requestLines;
    std::vector<SOCKET> m_held;
};

// A loopback port with nothing listening on it.
unsigned short ClosedPort()
{
    SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
    closesocket(probe);
    return ntohs(address.sin_port);
}

// The callbacks take no arguments: they count into globals, in order.
std::vector<int> g_fired;
void OnLoaded()
{
    g_fired.push_back(0);
}
void OnFailed()
{
    g_fired.push_back(1);
}

// Watches its own window through every message it receives.
class WatchedDialog : public CWebBrowserAxDialog {
public:
    using CWebBrowserAxDialog::CWebBrowserAxDialog;

    bool m_bForceBrowser = false;
    // The browser's navigation reports an error event and then fails.
    bool m_bEventThenNavigationFails = false;
    bool m_bCloseAtStart = false;
    // A run still going after this long is closed (ending with 2), so that a
    // dialog that never ends fails its test instead of holding it.
    UINT m_nGuardMs = 0;
    bool m_bEverVisible = false;
    bool m_bToolWindow = false;
    RECT m_rect = {};

protected:
    bool OnInitDialog() override
    {
        const bool result = CWebBrowserAxDialog::OnInitDialog();
        Watch();
        if (m_bCloseAtStart) PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
        if (m_nGuardMs) SetTimer(m_hWnd, kGuardTimer, m_nGuardMs, nullptr);
        return result;
    }
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override
    {
        if (message == WM_TIMER && wParam == kGuardTimer) {
            KillTimer(m_hWnd, kGuardTimer);
            PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
            return true;
        }
        const bool handled = CWebBrowserAxDialog::OnMessage(message, wParam, lParam, result);
        if (message != WM_DESTROY && message != WM_NCDESTROY) Watch();
        return handled;
    }
    bool HasHtmlEngine() override { return m_bForceBrowser || CWebBrowserAxDialog::HasHtmlEngine(); }
    bool NavigateWithBrowser() override
    {
        if (!m_bEventThenNavigationFails) return CWebBrowserAxDialog::NavigateWithBrowser();
        DWebBrowserEventsImpl events(*this);
        events.Invoke(271, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr);
        return false;
    }

private:
    static constexpr UINT_PTR kGuardTimer = 77;

    void Watch()
    {
        if (!m_hWnd) return;
        m_bEverVisible = m_bEverVisible || IsWindowVisible(m_hWnd);
        m_bToolWindow = (GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0;
        GetWindowRect(m_hWnd, &m_rect);
    }
};

class WebBrowserDialog : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        g_fired.clear();
    }
    void TearDown() override { OleUninitialize(); }

    // Runs the dialog on url with both callbacks set.
    INT_PTR Run(WatchedDialog& dialog)
    {
        dialog.SetCallback(0, &OnLoaded);
        dialog.SetCallback(1, &OnFailed);
        dialog.SetCallback(2, &OnLoaded);  // ignored
        return dialog.DoModal(nullptr);
    }
};

TEST_F(WebBrowserDialog, PlainGetReportsTheOutcomeOnceAndEndsWithCode1)
{
    const struct {
        const char* name;
        int status;
        std::vector<int> fired;
        std::vector<std::string> requests;
    } cases[] = {
        {"page loads", 200, {0}, {"GET /app/kx-stub.do HTTP/1.1"}},
        {"no content is a load", 204, {0}, {"GET /app/kx-stub.do HTTP/1.1"}},
        {"redirect to a page", 302, {0}, {"GET /app/kx-stub.do HTTP/1.1", "GET /final HTTP/1.1"}},
        {"page missing", 404, {1}, {"GET /app/kx-stub.do HTTP/1.1"}},
        {"server error", 500, {1}, {"GET /app/kx-stub.do HTTP/1.1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_fired.clear();
        PageServer server(c.status);
        const std::wstring url = server.Url(L"/app/kx-stub.do");
        WatchedDialog dialog(url.c_str());
        EXPECT_EQ(Run(dialog), 1);
        EXPECT_EQ(dialog.m_engine, EPageEngine::Http);
        EXPECT_EQ(g_fired, c.fired);
        EXPECT_EQ(server.RequestLines(), c.requests);
    }
}

TEST_F(WebBrowserDialog, UnreachableServerFails)
{
    const std::wstring url = L"http://127.0.0.1:" + std::to_wstring(ClosedPort()) + L"/app/kx-stub.do";
    WatchedDialog dialog(url.c_str());
    EXPECT_EQ(Run(dialog), 1);
    EXPECT_EQ(g_fired, std::vector<int>{1});
}

TEST_F(WebBrowserDialog, AddressThatIsNoWebPageFailsWithoutARequest)
{
    for (const wchar_t* url : {L"", L"file:///c:/windows/win.ini", L"not a url"}) {
        g_fired.clear();
        WatchedDialog dialog(url);
        EXPECT_EQ(Run(dialog), 1);
        EXPECT_EQ(g_fired, std::vector<int>{1});
    }
}

// A server that accepts and never answers: the time limit ends the dialog
// as a failed load.
TEST_F(WebBrowserDialog, SilentServerFailsAtTheTimeLimit)
{
    PageServer server(PageServer::kStall);
    const std::wstring url = server.Url(L"/app/kx-stub.do");
    WatchedDialog dialog(url.c_str());
    dialog.m_nTimeLimit = 1500;
    const DWORD start = GetTickCount();
    EXPECT_EQ(Run(dialog), 1);
    EXPECT_GE(GetTickCount() - start, 1400u);
    EXPECT_EQ(g_fired, std::vector<int>{1});
    EXPECT_EQ(server.RequestLines().size(), 1u);
}

TEST_F(WebBrowserDialog, WithoutCallbacksTheOutcomeJustEndsIt)
{
    PageServer server(200);
    const std::wstring url = server.Url(L"/");
    WatchedDialog dialog(url.c_str());
    EXPECT_EQ(dialog.DoModal(nullptr), 1);
    EXPECT_TRUE(g_fired.empty());
}

TEST_F(WebBrowserDialog, CloseEndsWithCode2AndNoCallback)
{
    PageServer server(PageServer::kStall);
    const std::wstring url = server.Url(L"/");
    WatchedDialog dialog(url.c_str());
    dialog.m_bCloseAtStart = true;
    EXPECT_EQ(Run(dialog), 2);
    EXPECT_TRUE(g_fired.empty());
}

TEST_F(WebBrowserDialog, NeverVisibleOnePixelToolWindow)
{
    PageServer server(200);
    const std::wstring url = server.Url(L"/");
    WatchedDialog dialog(url.c_str());
    EXPECT_EQ(Run(dialog), 1);
    EXPECT_FALSE(dialog.m_bEverVisible);
    EXPECT_TRUE(dialog.m_bToolWindow);
    EXPECT_EQ(dialog.m_rect.right - dialog.m_rect.left, 1);
    EXPECT_EQ(dialog.m_rect.bottom - dialog.m_rect.top, 1);
}

// The browser control's own path: Wine's control navigates, and without an
// HTML engine it reports a navigation error, which ends the dialog.
TEST_F(WebBrowserDialog, BrowserControlNavigationErrorFails)
{
    PageServer server(404);
    const std::wstring url = server.Url(L"/missing");
    WatchedDialog dialog(url.c_str());
    dialog.m_bForceBrowser = true;
    EXPECT_EQ(Run(dialog), 1);
    EXPECT_EQ(dialog.m_engine, EPageEngine::Browser);
    EXPECT_EQ(g_fired, std::vector<int>{1});
    EXPECT_FALSE(dialog.m_bEverVisible);
    EXPECT_EQ(server.RequestLines(), std::vector<std::string>{"GET /missing HTTP/1.1"});
}

// The browser control's navigation to a site that accepts and never answers
// reports nothing, neither a completed document nor an error: the time limit
// ends the dialog as a failed load, and no plain GET follows.
TEST_F(WebBrowserDialog, BrowserControlThatNeverReportsFailsAtTheTimeLimit)
{
    PageServer server(PageServer::kStall);
    const std::wstring url = server.Url(L"/app/kx-stub.do");
    WatchedDialog dialog(url.c_str());
    dialog.m_bForceBrowser = true;
    dialog.m_nTimeLimit = 1500;
    dialog.m_nGuardMs = 15000;
    const DWORD start = GetTickCount();
    EXPECT_EQ(Run(dialog), 1);
    EXPECT_GE(GetTickCount() - start, 1400u);
    EXPECT_EQ(dialog.m_engine, EPageEngine::Browser);
    EXPECT_EQ(g_fired, std::vector<int>{1});
    EXPECT_FALSE(dialog.m_bEverVisible);
    EXPECT_EQ(server.RequestLines(), std::vector<std::string>{"GET /app/kx-stub.do HTTP/1.1"});
}

// An event that arrives while the navigation call fails has ended the
// dialog already: no plain GET follows it, and the outcome is told once.
TEST_F(WebBrowserDialog, NoPlainGetAfterAnEventEndedTheDialog)
{
    PageServer server(200);
    const std::wstring url = server.Url(L"/app/kx-stub.do");
    WatchedDialog dialog(url.c_str());
    dialog.m_bEventThenNavigationFails = true;
    EXPECT_EQ(Run(dialog), 1);
    EXPECT_NE(dialog.m_engine, EPageEngine::Http);
    EXPECT_EQ(g_fired, std::vector<int>{1});
    EXPECT_TRUE(server.RequestLines().empty());
}

// The dialog manager creates a template's ActiveX controls through the
// hosting class; a control that cannot be created still leaves a window, so
// the dialog starts, and the window says it hosts nothing.
TEST_F(WebBrowserDialog, HostWindowOfAControlThatCannotBeCreatedIsEmpty)
{
    const struct {
        const wchar_t* classId;
        bool hosted;
    } cases[] = {
        {L"{8856F961-340A-11D0-A96B-00C04FD705A2}", true},
        {L"{6E2F1A43-0000-4C1D-8A55-000000000001}", false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(RegisterAxControlClass(c.classId));
        ASSERT_TRUE(RegisterAxControlClass(c.classId));  // again: already there
        HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        HWND host = CreateWindowExW(0, c.classId, L"", WS_CHILD, 0, 0, 10, 10, parent, nullptr, nullptr, nullptr);
        ASSERT_NE(host, nullptr);
        IUnknown* control = GetHostedControl(host);
        EXPECT_EQ(control != nullptr, c.hosted);
        if (control) control->Release();
        DestroyWindow(parent);
    }
    EXPECT_EQ(GetHostedControl(nullptr), nullptr);
}

TEST_F(WebBrowserDialog, EventSinkAnswersItsInterfacesAndActsOnTwoEvents)
{
    WatchedDialog dialog(L"http://127.0.0.1/");
    dialog.SetCallback(0, &OnLoaded);
    dialog.SetCallback(1, &OnFailed);
    DWebBrowserEventsImpl events(dialog);
    const IID answered[] = {IID_IUnknown, IID_IDispatch,
                            {0xEAB22AC2, 0x30C1, 0x11CF, {0xA7, 0xEB, 0x00, 0x00, 0xC0, 0x5B, 0xAE, 0x0B}},
                            DIID_DWebBrowserEvents2};
    for (const IID& iid : answered) {
        void* object = nullptr;
        EXPECT_EQ(events.QueryInterface(iid, &object), S_OK);
        EXPECT_EQ(object, static_cast<IDispatch*>(&events));
    }
    // What it does not implement, a client site among them, it does not answer.
    const IID refused[] = {IID_IWebBrowser2, IID_IOleClientSite, IID_IConnectionPointContainer};
    for (const IID& iid : refused) {
        void* object = &events;
        EXPECT_EQ(events.QueryInterface(iid, &object), E_NOINTERFACE);
        EXPECT_EQ(object, nullptr);
    }
    EXPECT_EQ(events.AddRef(), 1u);
    EXPECT_EQ(events.Release(), 0u);

    // Other events do nothing; the first of the two ends it, later ones are ignored.
    EXPECT_EQ(events.Invoke(250, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_TRUE(g_fired.empty());
    EXPECT_EQ(events.Invoke(259, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(events.Invoke(271, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(events.Invoke(259, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(g_fired, std::vector<int>{0});
}

}  // namespace

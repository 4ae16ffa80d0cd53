#pragma once

#include <windows.h>

#include <string>

#include "download/worker_thread.h"

// The web page engine for systems without a browser engine: one plain GET
// through WinINet on a worker thread of its own. The outcome is posted once
// to a window: wParam 1 when the server answered with a 2xx status (after
// redirects), 0 for anything else, a refused or unreachable server included.
// Only http and https addresses are requested. Owner: GUI thread.
class CPageRequest {
public:
    CPageRequest() = default;
    ~CPageRequest() { Detach(); }
    CPageRequest(const CPageRequest&) = delete;
    CPageRequest& operator=(const CPageRequest&) = delete;

    // Starts the request; false when the thread could not start, and then
    // nothing is posted.
    bool Start(const std::wstring& url, HWND window, UINT message);
    // Nothing is posted once this returns. A request blocked in the network
    // is let go, to end on its own time-outs without posting.
    void Detach();

private:
    static void Run(void* self);

    std::wstring m_url;
    HWND m_window = nullptr;
    UINT m_message = 0;
    CWorkerThread m_thread;
};

// Requests the page and reads its body; true for a 2xx answer.
bool LoadPage(const std::wstring& url);

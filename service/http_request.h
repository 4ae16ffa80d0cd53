#pragma once

// The form client of the update service: one WinINet root handle, connection
// and request per exchange, a POST of the setup parameters, the status
// check and the short text reply. When a request through the system's
// configured proxy fails, it switches the proxy off in the user's and the
// machine's Internet Settings and retries directly (see PostForm).
//
// Threads: the setup worker thread makes every call. One other thread (the
// progress dialog asking the worker to stop) may call Close() at any time to
// end the exchange for good: the handles change only under a lock that is
// never held during a network call, and Connect, OpenRequest and PostForm
// fail from the moment of the first Close() on, also when it came before
// they were called (PostForm then neither recovers nor retries) instead of
// opening new handles behind it. A call already blocked
// in WinINet returns when its handle is closed on Windows; Wine's (8.0) does
// not return early, so every request carries connect, send and receive
// time-outs, set before it is sent (Wine ignores time-outs set later).
//
// The caller keeps the object alive until both threads are done with it.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "framework/sync.h"
#include "framework/unique_handle.h"
#include "service/http_request_rules.h"

class CValueAccessor;

// 1 once a request succeeded only after the client switched the system's
// proxy off; never reset. Each package download reads it when it starts and
// tells the downloader to ignore the proxy. Atomic: written by the worker,
// read by whichever thread starts a download.
extern std::atomic<int32_t> g_bProxyDisabled;

// Limits of each request, in milliseconds.
constexpr DWORD kHttpConnectTimeoutMs = 30000;
constexpr DWORD kHttpSendTimeoutMs = 30000;
constexpr DWORD kHttpReceiveTimeoutMs = 30000;
// Limit of one whole exchange, the request and every byte of the reply: a
// host that trickles its reply counts as failing after it.
constexpr DWORD kHttpExchangeDeadlineMs = 60000;

// HttpQueryInfo level of the reply's reason phrase.
constexpr DWORD kHttpStatusTextLevel = 20;

class CHttpRequest {
public:
    // agent: user agent of the root handle and referrer of every request.
    explicit CHttpRequest(const std::wstring& agent);
    virtual ~CHttpRequest();
    CHttpRequest(const CHttpRequest&) = delete;
    CHttpRequest& operator=(const CHttpRequest&) = delete;

    // Closes the request, the connection and the root handle, in that order,
    // and makes every later Connect, OpenRequest and PostForm fail with
    // ERROR_INTERNET_OPERATION_CANCELLED. Any thread.
    bool Close();
    // Splits urlText, closes what is open, opens a root handle with
    // accessType (INTERNET_OPEN_TYPE_*) and a connection to the URL's host on
    // port 443 for https and 80 for anything else (a port in the URL is not
    // used). An empty URL does nothing and succeeds.
    bool Connect(const std::wstring& urlText, DWORD accessType);
    // Opens a request with verb for the current URL's path and query.
    bool OpenRequest(const std::wstring& verb);
    // The whole exchange: Connect (preconfigured access), OpenRequest("POST"),
    // send the form body of params in the ANSI code page; when that fails
    // and the user's or the machine's ProxyEnable is set, switch it off
    // (user's key first), retry directly, and on success set
    // g_bProxyDisabled, else set it back. True only for status 200; the
    // handles stay open either way for ReadReply and QueryInfoText.
    bool PostForm(const CValueAccessor& params, const std::wstring& urlText);
    // Reads at most kReplyLimit bytes of the reply and parses them as
    // parameter text into params. False, params unchanged, when none came.
    bool ReadReply(CValueAccessor& params);
    // The reply's bytes, at most kReplyLimit of them, until the end of the
    // reply. False (ERROR_INTERNET_TIMEOUT) when the exchange passes
    // kHttpExchangeDeadlineMs from the start of PostForm, or when a read
    // fails: a reply that broke off is no reply.
    bool ReadReplyBytes(std::string& bytes);
    // One header or status item of the last reply as text; text is left as
    // it was on failure.
    bool QueryInfoText(DWORD level, std::wstring& text);
    bool QueryStatusCode(DWORD& code);

    // The open request handle, null when there is none; for inspecting the
    // request (its options) on the worker thread.
    HINTERNET RequestHandle() const;

    const std::wstring agent;
    // The URL of the current exchange. Worker thread only.
    CSplitUrl url;

private:
    // The handles and what the worker reads of them; m_closeCount counts the
    // Close() calls so that a worker can tell one came while it was busy.
    struct CHandles {
        HINTERNET internet;
        HINTERNET connect;
        HINTERNET request;
        uint32_t closeCount;
    };
    CHandles Snapshot() const;
    // Takes the handles out under the lock and closes them outside it.
    void CloseHandles();
    bool ClosedSince(uint32_t closeCount) const;
    // True, with ERROR_INTERNET_OPERATION_CANCELLED, once Close() was called.
    bool IsClosed() const;
    // Connect, OpenRequest("POST") and the send of body.
    bool Attempt(const std::wstring& urlText, DWORD accessType, const std::string& body);
    bool SendForm(const std::string& body);

    mutable CCriticalSection m_lock;
    // Guarded by m_lock.
    UniqueInternetHandle hInternet;
    UniqueInternetHandle hConnect;
    UniqueInternetHandle hRequest;
    uint32_t m_closeCount = 0;
    // GetTickCount at the start of the last PostForm. Worker thread only.
    DWORD m_exchangeStart = 0;
};

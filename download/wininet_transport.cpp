#include "download/wininet_transport.h"

#include <windows.h>
#include "framework/delay_loaded_api.h"

#include <atomic>

#include "support/errors.h"

namespace {

// A reply that stays silent this long fails the call that waits for it, and
// the attempt is restarted. WinINet also cancels a blocked call when its
// handle is closed. Wine's (8.0) does neither on its own: it has no limit,
// ignores a limit set on the session or after the request was sent, and does
// not cancel a call whose handle is closed (a stop lets such a call's thread
// go, see worker_thread.h).
std::atomic<DWORD> g_silenceLimitMs{kDefaultSilenceLimitMs};

constexpr DWORD kRequestFlags =
    INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_PRAGMA_NOCACHE;

void LimitSilence(HINTERNET request)
{
    DWORD timeout = g_silenceLimitMs;
    InternetSetOptionW(request, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof(timeout));
}

class CWinInetTransport : public CHttpTransport {
public:
    HttpHandle Connect(HttpHandle session, const std::wstring& hostName, uint16_t port, const std::wstring& userName,
                       const std::wstring& password, uintptr_t context) override
    {
        return InternetConnectW(session, hostName.c_str(), port, userName.empty() ? nullptr : userName.c_str(),
                                password.empty() ? nullptr : password.c_str(), INTERNET_SERVICE_HTTP, 0, context);
    }

    HttpHandle OpenRequest(HttpHandle connection, const std::wstring& object, uintptr_t context) override
    {
        const wchar_t* accept[] = {L"*/*", nullptr};
        HINTERNET request =
            HttpOpenRequestW(connection, nullptr, object.c_str(), nullptr, nullptr, accept, kRequestFlags, context);
        if (request) LimitSilence(request);
        return request;
    }

    bool SendRequest(HttpHandle request, const std::wstring& headers) override
    {
        if (headers.empty()) return HttpSendRequestW(request, nullptr, 0, nullptr, 0) != FALSE;
        return HttpSendRequestW(request, headers.c_str(), static_cast<DWORD>(headers.size()), nullptr, 0) != FALSE;
    }

    bool QueryStatusCode(HttpHandle request, uint32_t& status) override
    {
        DWORD value = 0;
        DWORD size = sizeof(value);
        if (!HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &value, &size, nullptr))
            return false;
        status = value;
        return true;
    }

    bool QueryHeaderText(HttpHandle request, HttpTextHeader header, size_t capacity, std::wstring& text) override
    {
        const DWORD query = header == HttpTextHeader::kContentLength  ? HTTP_QUERY_CONTENT_LENGTH
                            : header == HttpTextHeader::kAcceptRanges ? HTTP_QUERY_ACCEPT_RANGES
                            : header == HttpTextHeader::kETag         ? HTTP_QUERY_ETAG
                            : header == HttpTextHeader::kLastModified ? HTTP_QUERY_LAST_MODIFIED
                                                                      : HTTP_QUERY_CONTENT_RANGE;
        std::wstring buffer(capacity, L'\0');
        DWORD size = static_cast<DWORD>(capacity * sizeof(wchar_t));
        if (!HttpQueryInfoW(request, query, buffer.data(), &size, nullptr)) return false;
        buffer.resize(size / sizeof(wchar_t));
        text = buffer.c_str();
        return true;
    }

    bool QueryLastModified(HttpHandle request, CHttpDate& date) override
    {
        SYSTEMTIME time{};
        DWORD size = sizeof(time);
        if (!HttpQueryInfoW(request, HTTP_QUERY_LAST_MODIFIED | HTTP_QUERY_FLAG_SYSTEMTIME, &time, &size, nullptr))
            return false;
        date.year = time.wYear;
        date.month = time.wMonth;
        date.dayOfWeek = time.wDayOfWeek;
        date.day = time.wDay;
        date.hour = time.wHour;
        date.minute = time.wMinute;
        date.second = time.wSecond;
        date.milliseconds = time.wMilliseconds;
        return true;
    }

    bool Read(HttpHandle request, void* buffer, uint32_t size, uint32_t& received) override
    {
        DWORD count = 0;
        if (!InternetReadFile(request, buffer, size, &count)) return false;
        received = count;
        return true;
    }

    // The owners' close (CHttpHandle, CSharedHttpHandle).
    void Close(HttpHandle handle) override { InternetCloseHandle(handle); }

    uint32_t LastError() override { return GetLastError(); }

    std::wstring LastErrorText() override
    {
        const DWORD error = GetLastError();
        return error ? SystemMessage(error, 2047) : std::wstring();
    }

    bool SetMaxConnections(uint32_t count, bool http10Servers) override
    {
        DWORD value = count;
        const DWORD option = http10Servers ? INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER : INTERNET_OPTION_MAX_CONNS_PER_SERVER;
        return InternetSetOptionW(nullptr, option, &value, sizeof(value)) != FALSE;
    }

};

}  // namespace

CHttpTransport& WinInetTransport()
{
    static CWinInetTransport transport;
    return transport;
}

void SetWinInetSilenceLimit(uint32_t milliseconds) { g_silenceLimitMs = milliseconds; }

#include "download/wininet_transport.h"

#include <windows.h>
#include <wininet.h>

#include "support/errors.h"

namespace {

// A reply that stays silent this long fails the call that waits for it, and
// the attempt is restarted. WinINet also cancels a blocked call when its
// handle is closed; Wine's (8.0) does neither on its own: it has no limit,
// ignores a limit set after the request was sent (as for InternetOpenUrl's),
// and does not cancel a read whose handle is closed.
constexpr DWORD kReceiveTimeoutMs = 30000;

constexpr DWORD kRequestFlags =
    INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_PRAGMA_NOCACHE;

void LimitSilence(HINTERNET request)
{
    DWORD timeout = kReceiveTimeoutMs;
    InternetSetOptionW(request, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof(timeout));
}

class CWinInetTransport : public CHttpTransport {
public:
    HttpHandle OpenUrl(HttpHandle session, const std::wstring& url, uintptr_t context) override
    {
        HINTERNET request = InternetOpenUrlW(session, url.c_str(), nullptr, 0, kRequestFlags, context);
        if (request) LimitSilence(request);
        return request;
    }

    HttpHandle Connect(HttpHandle session, const std::wstring& hostName, uint16_t port, uintptr_t context) override
    {
        return InternetConnectW(session, hostName.c_str(), port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, context);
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
        const DWORD query = header == HttpTextHeader::kContentLength ? HTTP_QUERY_CONTENT_LENGTH : HTTP_QUERY_ACCEPT_RANGES;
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

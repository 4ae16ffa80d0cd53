// Threading: the setup worker runs every exchange; the progress dialog's
// thread may call Close() to stop it. Handles are read and replaced only
// under m_lock, and every WinINet call is made on a copy of the handle
// outside it, so a Close() never waits for the network. A handle closed
// under a running call makes that call fail; the close counter makes the
// worker drop the handles it opened meanwhile rather than store them.

#include "service/http_request.h"

#include "framework/delay_loaded_api.h"

#include <algorithm>
#include <cwchar>

#include "app/dictionary.h"
#include "support/ansi_text.h"
#include "support/registry.h"

std::atomic<int32_t> g_bProxyDisabled{0};

namespace {

static_assert(kHttpRequestFlags == (INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                                    INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_PRAGMA_NOCACHE));
static_assert(kHttpsRequestFlags ==
              (kHttpRequestFlags | INTERNET_FLAG_SECURE | INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP |
               INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS | INTERNET_FLAG_IGNORE_CERT_DATE_INVALID |
               INTERNET_FLAG_IGNORE_CERT_CN_INVALID));
static_assert(kHttpStatusTextLevel == HTTP_QUERY_STATUS_TEXT);

const wchar_t kMachineInternetSettings[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
const wchar_t kUserInternetSettings[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
const wchar_t kProxyEnable[] = L"ProxyEnable";
const char kFormHeader[] = "Content-Type: application/x-www-form-urlencoded";
// HttpQueryInfo's buffer for one text item, in bytes.
constexpr DWORD kInfoTextBytes = 4095;

// 0 when the key cannot be opened or the value read.
DWORD ReadProxyEnable(HKEY root, const wchar_t* subKey)
{
    CRegistry key;
    DWORD value = 0;
    if (key.Open(root, subKey, KEY_READ) != ERROR_SUCCESS) return 0;
    if (key.GetDword(kProxyEnable, value) != ERROR_SUCCESS) return 0;
    return value;
}

// A failed write is left as it is: the exchange goes on either way.
void WriteProxyEnable(HKEY root, const wchar_t* subKey, DWORD value)
{
    CRegistry key;
    if (key.Open(root, subKey, KEY_ALL_ACCESS) == ERROR_SUCCESS) key.SetDword(kProxyEnable, value);
}

void SetTimeouts(HINTERNET handle)
{
    DWORD connect = kHttpConnectTimeoutMs;
    DWORD send = kHttpSendTimeoutMs;
    DWORD receive = kHttpReceiveTimeoutMs;
    InternetSetOptionW(handle, INTERNET_OPTION_CONNECT_TIMEOUT, &connect, sizeof connect);
    InternetSetOptionW(handle, INTERNET_OPTION_SEND_TIMEOUT, &send, sizeof send);
    InternetSetOptionW(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, &receive, sizeof receive);
}

}  // namespace

CHttpRequest::CHttpRequest(const std::wstring& agent) : agent(agent) {}

CHttpRequest::~CHttpRequest()
{
    CloseHandles();
}

CHttpRequest::CHandles CHttpRequest::Snapshot() const
{
    CLockGuard guard(m_lock);
    return {hInternet.Get(), hConnect.Get(), hRequest.Get(), m_closeCount};
}

bool CHttpRequest::ClosedSince(uint32_t closeCount) const
{
    return Snapshot().closeCount != closeCount;
}

bool CHttpRequest::IsClosed() const
{
    if (Snapshot().closeCount == 0) return false;
    SetLastError(ERROR_INTERNET_OPERATION_CANCELLED);
    return true;
}

void CHttpRequest::CloseHandles()
{
    // Declared before the guard: closed after the lock is released, the
    // request first, then the connection, then the root handle.
    UniqueInternetHandle internet;
    UniqueInternetHandle connect;
    UniqueInternetHandle request;
    CLockGuard guard(m_lock);
    request = std::move(hRequest);
    connect = std::move(hConnect);
    internet = std::move(hInternet);
}

bool CHttpRequest::Close()
{
    {
        CLockGuard guard(m_lock);
        ++m_closeCount;
    }
    CloseHandles();
    return true;
}

bool CHttpRequest::Connect(const std::wstring& urlText, DWORD accessType)
{
    if (IsClosed()) return false;
    if (urlText.empty()) return true;
    CSplitUrl split;
    const bool splits = SplitUrl(urlText, split);
    CloseHandles();
    if (!splits) {
        SetLastError(ERROR_INTERNET_INVALID_URL);
        return false;
    }
    const uint32_t closeCount = Snapshot().closeCount;

    UniqueInternetHandle internet(InternetOpenW(agent.c_str(), accessType, nullptr, nullptr, 0));
    if (!internet) return false;
    SetTimeouts(internet.Get());
    UniqueInternetHandle connect(InternetConnectW(internet.Get(), split.hostName.c_str(),
                                                  RequestPort(split.schemeName), L"", nullptr,
                                                  INTERNET_SERVICE_HTTP, 0, 0));
    if (!connect) return false;

    CLockGuard guard(m_lock);
    if (m_closeCount != closeCount) {
        SetLastError(ERROR_INTERNET_OPERATION_CANCELLED);
        return false;  // the new handles close as the locals above go, after the guard
    }
    hInternet = std::move(internet);
    hConnect = std::move(connect);
    url = std::move(split);
    return true;
}

bool CHttpRequest::OpenRequest(const std::wstring& verb)
{
    if (IsClosed()) return false;
    const CHandles handles = Snapshot();
    if (!handles.connect) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    const std::wstring object = RequestObjectName(url);
    UniqueInternetHandle request(HttpOpenRequestW(handles.connect, verb.c_str(), object.c_str(), nullptr,
                                                  agent.c_str(), nullptr, RequestFlags(url.schemeName), 0));
    if (!request) return false;
    SetTimeouts(request.Get());

    CLockGuard guard(m_lock);
    if (m_closeCount != handles.closeCount) {
        SetLastError(ERROR_INTERNET_OPERATION_CANCELLED);
        return false;
    }
    hRequest = std::move(request);
    return true;
}

bool CHttpRequest::SendForm(const std::string& body)
{
    const HINTERNET request = Snapshot().request;
    if (!request) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    void* data = body.empty() ? nullptr : const_cast<char*>(body.data());
    return HttpSendRequestA(request, kFormHeader, static_cast<DWORD>(-1), data, static_cast<DWORD>(body.size())) !=
           FALSE;
}

bool CHttpRequest::Attempt(const std::wstring& urlText, DWORD accessType, const std::string& body)
{
    return Connect(urlText, accessType) && OpenRequest(L"POST") && SendForm(body);
}

bool CHttpRequest::PostForm(const CValueAccessor& params, const std::wstring& urlText)
{
    m_exchangeStart = GetTickCount();
    if (IsClosed()) return false;
    const uint32_t closeCount = Snapshot().closeCount;
    const std::string body = ToAnsi(FormBodyText(params));
    if (!Attempt(urlText, INTERNET_OPEN_TYPE_PRECONFIG, body)) {
        // A stop is no reason to touch the system's proxy settings.
        if (ClosedSince(closeCount)) return false;
        const CProxyRecovery recovery = DecideProxyRecovery(ReadProxyEnable(HKEY_CURRENT_USER, kUserInternetSettings),
                                                            ReadProxyEnable(HKEY_LOCAL_MACHINE, kMachineInternetSettings));
        if (!recovery.retry) return false;
        if (recovery.switchUser) WriteProxyEnable(HKEY_CURRENT_USER, kUserInternetSettings, 0);
        if (recovery.switchMachine) WriteProxyEnable(HKEY_LOCAL_MACHINE, kMachineInternetSettings, 0);
        if (ClosedSince(closeCount) || !Attempt(urlText, INTERNET_OPEN_TYPE_DIRECT, body)) {
            const DWORD error = GetLastError();
            if (recovery.switchUser) WriteProxyEnable(HKEY_CURRENT_USER, kUserInternetSettings, 1);
            if (recovery.switchMachine) WriteProxyEnable(HKEY_LOCAL_MACHINE, kMachineInternetSettings, 1);
            SetLastError(error);
            return false;
        }
        g_bProxyDisabled = 1;
    }
    DWORD code = 0;
    return QueryStatusCode(code) && code == 200;
}

bool CHttpRequest::ReadReply(CValueAccessor& params)
{
    std::string reply;
    if (!ReadReplyBytes(reply)) return false;
    return ParseReplyBytes(reply, [](std::string_view bytes) { return ToWide(bytes); }, params);
}

bool CHttpRequest::ReadReplyBytes(std::string& bytes)
{
    const HINTERNET request = Snapshot().request;
    if (!request) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // Until the limit or the end: a reply may come in several pieces. A read
    // asks only for what has arrived, since InternetReadFile waits until its
    // whole buffer is filled, so the deadline is looked at as bytes come.
    std::string reply(kReplyLimit, '\0');
    size_t got = 0;
    while (got < kReplyLimit) {
        if (GetTickCount() - m_exchangeStart > kHttpExchangeDeadlineMs) {
            SetLastError(ERROR_INTERNET_TIMEOUT);
            return false;
        }
        DWORD available = 0;
        if (!InternetQueryDataAvailable(request, &available, 0, 0)) return false;
        if (available == 0) break;  // the end of the reply
        const DWORD wanted = static_cast<DWORD>(std::min<size_t>(available, kReplyLimit - got));
        DWORD read = 0;
        if (!InternetReadFile(request, reply.data() + got, wanted, &read)) return false;
        if (read == 0) break;
        got += read;
    }
    reply.resize(got);
    bytes = std::move(reply);
    return true;
}

bool CHttpRequest::QueryInfoText(DWORD level, std::wstring& text)
{
    const HINTERNET request = Snapshot().request;
    if (!request) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    wchar_t buffer[kInfoTextBytes / sizeof(wchar_t) + 1] = {};
    DWORD length = kInfoTextBytes;
    if (!HttpQueryInfoW(request, level, buffer, &length, nullptr)) return false;
    text.assign(buffer, wcsnlen(buffer, kInfoTextBytes / sizeof(wchar_t)));
    return true;
}

bool CHttpRequest::QueryStatusCode(DWORD& code)
{
    const HINTERNET request = Snapshot().request;
    if (!request) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    DWORD value = 0;
    DWORD length = sizeof value;
    if (!HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &value, &length, nullptr))
        return false;
    code = value;
    return true;
}

HINTERNET CHttpRequest::RequestHandle() const
{
    return Snapshot().request;
}

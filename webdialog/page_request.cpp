#include "webdialog/page_request.h"

#include <memory>

#include "framework/delay_loaded_api.h"
#include "framework/unique_handle.h"

namespace {

constexpr wchar_t kUserAgent[] = L"Mozilla/4.0 (compatible; Kestrilon Setup)";
constexpr DWORD kTimeoutMs = 30000;
// The body is read as a browser would, up to this much; the status decides.
constexpr DWORD kBodyLimit = 1024 * 1024;

bool IsWebScheme(const std::wstring& url)
{
    URL_COMPONENTSW parts = {};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = 1;
    if (!InternetCrackUrlW(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return false;
    return (parts.nScheme == INTERNET_SCHEME_HTTP || parts.nScheme == INTERNET_SCHEME_HTTPS) &&
           parts.dwHostNameLength > 0;
}

}  // namespace

bool LoadPage(const std::wstring& url)
{
    if (!IsWebScheme(url)) return false;
    UniqueInternetHandle internet(InternetOpenW(kUserAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!internet) return false;
    // Set before the request exists, so that it inherits them.
    DWORD timeout = kTimeoutMs;
    for (DWORD option :
         {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT})
        InternetSetOptionW(internet.Get(), option, &timeout, sizeof timeout);
    UniqueInternetHandle page(InternetOpenUrlW(
        internet.Get(), url.c_str(), nullptr, 0,
        INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI | INTERNET_FLAG_NO_COOKIES, 0));
    if (!page) return false;
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!HttpQueryInfoW(page.Get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr))
        return false;
    char buffer[8192];
    DWORD total = 0;
    DWORD read = 0;
    while (total < kBodyLimit && InternetReadFile(page.Get(), buffer, sizeof buffer, &read) && read > 0) total += read;
    return status >= 200 && status < 300;
}

bool CPageRequest::Start(const std::wstring& url, HWND window, UINT message)
{
    Detach();
    m_url = url;
    m_window = window;
    m_message = message;
    return m_thread.Start(&CPageRequest::Run, this);
}

void CPageRequest::Run(void* self)
{
    const CPageRequest& request = *static_cast<const CPageRequest*>(self);
    // The call may outlive the owner (let go while blocked): it works on its
    // own copy of the URL.
    const auto url = std::make_shared<std::wstring>(request.m_url);
    const bool loaded = BlockingCall([url] { return LoadPage(*url); }, [](bool) {}, url);
    PostMessageW(request.m_window, request.m_message, loaded ? 1 : 0, 0);
}

void CPageRequest::Detach()
{
    // Outside the request the thread runs only briefly: wait for it to end or
    // to enter the request, then let it go.
    while (!m_thread.Wait(20)) {
        if (m_thread.Release()) return;
    }
}

#include "webdialog/page_request.h"

#include "framework/delay_loaded_api.h"
#include "framework/sync.h"
#include "framework/unique_handle.h"

// What the request thread and its owner share: the owner clears the window
// when it no longer wants the outcome.
struct CPageRequest::Shared {
    CCriticalSection lock;
    HWND window = nullptr;
    UINT message = 0;
    std::wstring url;
};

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

DWORD WINAPI RequestThread(void* parameter)
{
    const std::unique_ptr<std::shared_ptr<CPageRequest::Shared>> owner(
        static_cast<std::shared_ptr<CPageRequest::Shared>*>(parameter));
    CPageRequest::Shared& shared = **owner;
    const bool loaded = LoadPage(shared.url);
    CLockGuard guard(shared.lock);
    if (shared.window) PostMessageW(shared.window, shared.message, loaded ? 1 : 0, 0);
    return 0;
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
    auto shared = std::make_shared<Shared>();
    shared->window = window;
    shared->message = message;
    shared->url = url;
    auto* threadOwner = new std::shared_ptr<Shared>(shared);
    UniqueKernelHandle thread(CreateThread(nullptr, 0, &RequestThread, threadOwner, 0, nullptr));
    if (!thread) {
        delete threadOwner;
        return false;
    }
    m_shared = std::move(shared);
    return true;
}

void CPageRequest::Detach()
{
    if (!m_shared) return;
    {
        CLockGuard guard(m_shared->lock);
        m_shared->window = nullptr;
    }
    m_shared.reset();
}

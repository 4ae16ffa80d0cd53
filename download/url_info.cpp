#include "download/url_info.h"

namespace {
constexpr size_t kSchemeLength = 7;  // "http://"
}

void CUrlInfo::Parse(const std::wstring& text)
{
    *this = CUrlInfo();
    url = text;
    const size_t lastSlash = text.rfind(L'/');
    fileName = lastSlash == std::wstring::npos ? text : text.substr(lastSlash + 1);
    const std::wstring rest = text.size() > kSchemeLength ? text.substr(kSchemeLength) : std::wstring();
    const size_t slash = rest.find(L'/');
    host = rest.substr(0, slash);
    // An empty object would ask for nothing; the root is what "http://host" means.
    object = slash == std::wstring::npos ? std::wstring(L"/") : rest.substr(slash);
}

namespace {

// The credentials end at the last '@': a password may hold '@' unescaped.
size_t CredentialsEnd(const std::wstring& host) { return host.rfind(L'@'); }

// host without its credentials.
std::wstring Authority(const std::wstring& host)
{
    const size_t at = CredentialsEnd(host);
    return at == std::wstring::npos ? host : host.substr(at + 1);
}

std::wstring Credentials(const std::wstring& host)
{
    const size_t at = CredentialsEnd(host);
    return at == std::wstring::npos ? std::wstring() : host.substr(0, at);
}

// Where the ":port" of an authority begins, or npos. An IPv6 literal is bracketed.
size_t PortColon(const std::wstring& host)
{
    if (!host.empty() && host.front() == L'[') {
        const size_t close = host.find(L']');
        if (close == std::wstring::npos || close + 1 >= host.size() || host[close + 1] != L':')
            return std::wstring::npos;
        return close + 1;
    }
    return host.rfind(L':');
}

}  // namespace

std::wstring CUrlInfo::HostName() const
{
    const std::wstring authority = Authority(host);
    std::wstring name = authority.substr(0, PortColon(authority));
    if (name.size() >= 2 && name.front() == L'[' && name.back() == L']') name = name.substr(1, name.size() - 2);
    return name;
}

uint16_t CUrlInfo::Port() const
{
    const std::wstring host = Authority(this->host);
    const size_t colon = PortColon(host);
    if (colon == std::wstring::npos || colon + 1 == host.size()) return 80;
    uint32_t port = 0;
    for (size_t i = colon + 1; i < host.size(); ++i) {
        const wchar_t c = host[i];
        if (c < L'0' || c > L'9') return 0;
        port = port * 10 + static_cast<uint32_t>(c - L'0');
        if (port > 65535) return 0;
    }
    return static_cast<uint16_t>(port);
}

std::wstring CUrlInfo::UserName() const
{
    const std::wstring credentials = Credentials(host);
    return credentials.substr(0, credentials.find(L':'));
}

std::wstring CUrlInfo::Password() const
{
    const std::wstring credentials = Credentials(host);
    const size_t colon = credentials.find(L':');
    return colon == std::wstring::npos ? std::wstring() : credentials.substr(colon + 1);
}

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

// Where the ":port" of host begins, or npos. An IPv6 literal is bracketed.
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
    std::wstring name = host.substr(0, PortColon(host));
    if (name.size() >= 2 && name.front() == L'[' && name.back() == L']') name = name.substr(1, name.size() - 2);
    return name;
}

uint16_t CUrlInfo::Port() const
{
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

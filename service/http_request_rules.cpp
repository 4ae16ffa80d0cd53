/*
 * Splits URL text into its parts and derives what the HTTP client needs from them: port, flags,
 * object name, form body, parsed reply and proxy retry choice. The request helpers look only at
 * the scheme name, so a port written in the URL never reaches RequestPort.
 */
#include "service/http_request_rules.h"

#include <array>

#include "app/dictionary.h"

namespace {

// Names are lower case, as EqualsNoCase requires of its second argument. A port of 0 marks a
// scheme without one.
struct CKnownScheme {
    const wchar_t* name;
    EUrlScheme scheme;
    uint16_t defaultPort;
};

constexpr std::array<CKnownScheme, 8> kKnownSchemes{{
    {L"ftp", EUrlScheme::kFtp, 21},
    {L"gopher", EUrlScheme::kGopher, 70},
    {L"http", EUrlScheme::kHttp, 80},
    {L"https", EUrlScheme::kHttps, 443},
    {L"file", EUrlScheme::kFile, 0},
    {L"news", EUrlScheme::kNews, 0},
    {L"mailto", EUrlScheme::kMailto, 0},
    {L"socks", EUrlScheme::kSocks, 1080},
}};

wchar_t LowerAscii(wchar_t c)
{
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// Only text is lowered, so the literal must already be lower case. "HTTPS" matches L"https", while
// "httpsx" fails the final length check.
bool EqualsNoCase(const std::wstring& text, const wchar_t* ascii)
{
    size_t i = 0;
    for (; ascii[i] != L'\0'; ++i)
        if (i >= text.size() || LowerAscii(text[i]) != ascii[i]) return false;
    return i == text.size();
}

bool IsSchemeChar(wchar_t c)
{
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'+' ||
           c == L'-' || c == L'.';
}

// A port of 1 to 65535 written in decimal; 0 otherwise.
uint16_t PortNumber(std::wstring_view text)
{
    // Five digits at most: the 32-bit sum cannot overflow, and "65536" is read whole and then
    // rejected.
    if (text.empty() || text.size() > 5) return 0;
    uint32_t port = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return 0;
        port = port * 10 + static_cast<uint32_t>(c - L'0');
    }
    return port >= 1 && port <= 65535 ? static_cast<uint16_t>(port) : 0;
}

// Splits "host[:port]" (host possibly a bracketed IPv6 literal).
bool SplitHostPort(std::wstring_view authority, std::wstring& host, uint16_t& port)
{
    size_t colon = std::wstring_view::npos;
    // Inside brackets the colons belong to the host, so only a colon right after "]" starts a
    // port. "[::1]x" fails.
    if (!authority.empty() && authority.front() == L'[') {
        const size_t close = authority.find(L']');
        if (close == std::wstring_view::npos) return false;
        host.assign(authority.substr(1, close - 1));
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != L':') return false;
            colon = close + 1;
        }
    } else {
        colon = authority.rfind(L':');
        host.assign(authority.substr(0, colon));
    }
    // A missing or empty port ("host:") keeps the scheme's default already in port. An invalid
    // port fails the whole split.
    if (colon == std::wstring_view::npos || colon + 1 == authority.size()) return true;
    port = PortNumber(authority.substr(colon + 1));
    return port != 0;
}

}  // namespace

bool SplitUrl(const std::wstring& text, CSplitUrl& out)
{
    const size_t colon = text.find(L':');
    if (colon == std::wstring::npos || colon == 0 || colon > kUrlSchemeLimit) return false;
    for (size_t i = 0; i < colon; ++i)
        if (!IsSchemeChar(text[i])) return false;

    CSplitUrl url;
    url.schemeName = text.substr(0, colon);
    url.scheme = EUrlScheme::kUnknown;
    for (const CKnownScheme& known : kKnownSchemes) {
        if (EqualsNoCase(url.schemeName, known.name)) {
            url.scheme = known.scheme;
            url.port = known.defaultPort;
            break;
        }
    }

    std::wstring_view rest(text);
    rest.remove_prefix(colon + 1);
    // Without "//" there is no authority, hostName stays empty, and everything after the colon
    // becomes path and extra.
    if (rest.substr(0, 2) == L"//") {
        rest.remove_prefix(2);
        const size_t end = rest.find_first_of(L"/?#");
        const std::wstring_view authority = rest.substr(0, end);
        rest.remove_prefix(end == std::wstring_view::npos ? rest.size() : end);
        // The credentials end at the last "@": a password may hold one.
        const size_t at = authority.rfind(L'@');
        std::wstring_view hostPort = authority;
        if (at != std::wstring_view::npos) {
            const std::wstring_view credentials = authority.substr(0, at);
            const size_t split = credentials.find(L':');
            url.userName.assign(credentials.substr(0, split));
            if (split != std::wstring_view::npos) url.password.assign(credentials.substr(split + 1));
            hostPort = authority.substr(at + 1);
        }
        if (!SplitHostPort(hostPort, url.hostName, url.port)) return false;
    }
    const size_t extra = rest.find_first_of(L"?#");
    url.path.assign(rest.substr(0, extra));
    if (extra != std::wstring_view::npos) url.extra.assign(rest.substr(extra));

    // out is written only after every limit passes, so a failed split leaves it as it was.
    if (url.hostName.size() > kUrlHostLimit || url.userName.size() > kUrlUserLimit ||
        url.password.size() > kUrlPasswordLimit || url.path.size() > kUrlPathLimit ||
        url.extra.size() > kUrlExtraLimit)
        return false;
    out = std::move(url);
    return true;
}

uint16_t RequestPort(const std::wstring& schemeName)
{
    return EqualsNoCase(schemeName, L"https") ? 443 : 80;
}

uint32_t RequestFlags(const std::wstring& schemeName)
{
    return EqualsNoCase(schemeName, L"https") ? kHttpsRequestFlags : kHttpRequestFlags;
}

std::wstring RequestObjectName(const CSplitUrl& url)
{
    return (url.path.empty() ? std::wstring(L"/") : url.path) + url.extra;
}

std::wstring FormBodyText(const CValueAccessor& params)
{
    std::wstring body;
    std::wstring key;
    std::wstring value;
    bool first = true;
    // Pairs are joined as stored, in the map's iteration order. An empty map gives an empty body.
    for (POSITION pos = params.GetStartPosition(); pos;) {
        params.GetNextAssoc(pos, key, value);
        if (!first) body += L'&';
        first = false;
        body += key;
        body += L'=';
        body += value;
    }
    return body;
}

bool ParseReplyBytes(std::string_view bytes, const std::function<std::wstring(std::string_view)>& toWide,
                     CValueAccessor& params)
{
    // Only empty input returns false. Text ends at the first NUL, so "a=1\0junk" parses as "a=1",
    // and a reply that starts with NUL parses as empty text.
    bytes = bytes.substr(0, kReplyLimit);
    if (bytes.empty()) return false;
    bytes = bytes.substr(0, bytes.find('\0'));
    params.Parse(toWide(bytes));
    return true;
}

// PostForm retries only when at least one ProxyEnable is set. It switches each set value off and
// sets it back if the direct retry fails.
CProxyRecovery DecideProxyRecovery(uint32_t userProxyEnable, uint32_t machineProxyEnable)
{
    CProxyRecovery recovery;
    recovery.switchUser = userProxyEnable != 0;
    recovery.switchMachine = machineProxyEnable != 0;
    recovery.retry = recovery.switchUser || recovery.switchMachine;
    return recovery;
}

#pragma once

// What the update service's HTTP client decides without the operating
// system: how a URL splits, which port and request flags a scheme gets, the
// form body text, how a reply body becomes parameters, and what the proxy
// recovery does with the two ProxyEnable values. http_request.cpp makes the
// WinINet and registry calls around these.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class CValueAccessor;

// Longest parts of a URL that splits, in characters; a longer part makes the
// whole URL fail to split.
constexpr size_t kUrlSchemeLimit = 32;
constexpr size_t kUrlHostLimit = 256;
constexpr size_t kUrlUserLimit = 128;
constexpr size_t kUrlPasswordLimit = 128;
constexpr size_t kUrlPathLimit = 2048;
constexpr size_t kUrlExtraLimit = 2048;

enum class EUrlScheme { kUnknown, kFtp, kGopher, kHttp, kHttps, kFile, kNews, kMailto, kSocks };

// A URL split into its parts. port is the one written in the URL, else the
// scheme's default, else 0.
struct CSplitUrl {
    std::wstring schemeName = L"http";
    EUrlScheme scheme = EUrlScheme::kHttp;
    std::wstring hostName;
    uint16_t port = 0;
    std::wstring userName;
    std::wstring password;
    std::wstring path;
    std::wstring extra;  // the query or fragment with its leading "?" or "#"
};

// "scheme:[//[user[:password]@]host[:port]][path][?query|#fragment]". The
// scheme name is matched without regard to case; an unknown one is kept as
// text. An IPv6 host is written in brackets and stored without them. False,
// with out unchanged, when the text has no scheme, a part is over its limit,
// or the port is not a number from 1 to 65535.
bool SplitUrl(const std::wstring& text, CSplitUrl& out);

// The port a request goes to: 443 for "https" (any case), 80 for anything
// else. The port written in the URL plays no part.
uint16_t RequestPort(const std::wstring& schemeName);

// The WinINet flags of HttpOpenRequest: reload, no cache write, keep
// connection, pragma no-cache; for https also secure, the two redirect
// ignores and the two certificate ignores (date and common name).
constexpr uint32_t kHttpRequestFlags = 0x84400100;
constexpr uint32_t kHttpsRequestFlags = 0x84C0F100;
uint32_t RequestFlags(const std::wstring& schemeName);

// The request target: the path, then the extra part. An empty path is "/".
std::wstring RequestObjectName(const CSplitUrl& url);

// The form body before its conversion to the ANSI code page: the pairs in
// the accessor's enumeration order as key "=" value joined by "&", nothing
// escaped (a value holding "&" or "=" reaches the receiver as more pairs).
std::wstring FormBodyText(const CValueAccessor& params);

// The reply is read up to this many bytes; more are not used.
constexpr size_t kReplyLimit = 4096;

// Parses the bytes of a reply (at most kReplyLimit used, cut at the first
// zero byte) as parameter text into params, adding or replacing keys. toWide
// converts the bytes from the ANSI code page. False, params unchanged, when
// there are no bytes.
bool ParseReplyBytes(std::string_view bytes, const std::function<std::wstring(std::string_view)>& toWide,
                     CValueAccessor& params);

// After a first attempt failed: the ProxyEnable values of the user's and the
// machine's Internet Settings (0 when unreadable) decide whether the proxy is
// switched off in each key and the request retried directly. When it is,
// the user's key is written first, and both are written back to 1 when the
// retry fails too.
struct CProxyRecovery {
    bool retry = false;
    bool switchUser = false;
    bool switchMachine = false;
};
CProxyRecovery DecideProxyRecovery(uint32_t userProxyEnable, uint32_t machineProxyEnable);

/*
 * Table-driven tests of the URL splitter and the request rules built on it. Each row goes through
 * SplitUrl, RequestPort, RequestFlags, RequestObjectName, FormBodyText, ParseReplyBytes or
 * DecideProxyRecovery, and every output field is compared. Form bodies are compared as sorted "&"
 * pieces, so the test does not depend on the dictionary's enumeration order. Replies are decoded
 * with a one-byte-per-character converter, so each byte value maps to a known character.
 */
#include "service/http_request_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/dictionary.h"

namespace {

// One expected split: the input text and the value each CSplitUrl field must hold after SplitUrl
// succeeds, with empty strings for parts the URL does not have.
struct CSplitCase {
    const wchar_t* url;
    const wchar_t* schemeName;
    EUrlScheme scheme;
    const wchar_t* host;
    uint16_t port;
    const wchar_t* user;
    const wchar_t* password;
    const wchar_t* path;
    const wchar_t* extra;
};

const CSplitCase kSplitCases[] = {
    {L"http://update.example/Setup", L"http", EUrlScheme::kHttp, L"update.example", 80, L"", L"", L"/Setup", L""},
    {L"http://h/cgi/Setup", L"http", EUrlScheme::kHttp, L"h", 80, L"", L"", L"/cgi/Setup", L""},
    {L"HTTPS://h:8443/a?b=c", L"HTTPS", EUrlScheme::kHttps, L"h", 8443, L"", L"", L"/a", L"?b=c"},
    {L"https://h/", L"https", EUrlScheme::kHttps, L"h", 443, L"", L"", L"/", L""},
    {L"http://127.0.0.64:8080/x/Setup", L"http", EUrlScheme::kHttp, L"127.0.0.64", 8080, L"", L"", L"/x/Setup", L""},
    {L"http://u:p@w@h:81/p#frag", L"http", EUrlScheme::kHttp, L"h", 81, L"u", L"p@w", L"/p", L"#frag"},
    {L"http://user@h", L"http", EUrlScheme::kHttp, L"h", 80, L"user", L"", L"", L""},
    {L"http://h?q", L"http", EUrlScheme::kHttp, L"h", 80, L"", L"", L"", L"?q"},
    {L"http://[::1]:8000/v6", L"http", EUrlScheme::kHttp, L"::1", 8000, L"", L"", L"/v6", L""},
    {L"http://[::1]/v6", L"http", EUrlScheme::kHttp, L"::1", 80, L"", L"", L"/v6", L""},
    {L"http://h:/p", L"http", EUrlScheme::kHttp, L"h", 80, L"", L"", L"/p", L""},
    {L"ftp://h/f", L"ftp", EUrlScheme::kFtp, L"h", 21, L"", L"", L"/f", L""},
    {L"gopher://h", L"gopher", EUrlScheme::kGopher, L"h", 70, L"", L"", L"", L""},
    {L"socks://h", L"socks", EUrlScheme::kSocks, L"h", 1080, L"", L"", L"", L""},
    {L"file:///c/x", L"file", EUrlScheme::kFile, L"", 0, L"", L"", L"/c/x", L""},
    {L"mailto:a@b", L"mailto", EUrlScheme::kMailto, L"", 0, L"", L"", L"a@b", L""},
    {L"News://h", L"News", EUrlScheme::kNews, L"h", 0, L"", L"", L"", L""},
    {L"kx-proto://h/p", L"kx-proto", EUrlScheme::kUnknown, L"h", 0, L"", L"", L"/p", L""},
};

// These are rejected for an empty or missing scheme, a space in the scheme, ports 0 and 65536, a
// letter in the port, an unclosed bracket, and text after the closing bracket.
const wchar_t* const kUnsplittable[] = {
    L"", L"no scheme here", L"://h/p", L"ht tp://h/p", L"http://h:0/p", L"http://h:65536/p", L"http://h:8o/p",
    L"http://[::1/p", L"http://[::1]x/p",
    // Digits that overflow, or too many of them, are no port 80.
    L"http://h:4294967376/p", L"http://h:0000080/p",
};

// ASSERT ends the test at the first URL that fails to split, because the field checks after it
// would only compare untouched defaults.
TEST(SplitUrlTest, Table)
{
    for (const CSplitCase& c : kSplitCases) {
        SCOPED_TRACE(testing::Message() << "url " << std::string(c.url, c.url + wcslen(c.url)));
        CSplitUrl url;
        ASSERT_TRUE(SplitUrl(c.url, url));
        EXPECT_EQ(url.schemeName, c.schemeName);
        EXPECT_EQ(url.scheme, c.scheme);
        EXPECT_EQ(url.hostName, c.host);
        EXPECT_EQ(url.port, c.port);
        EXPECT_EQ(url.userName, c.user);
        EXPECT_EQ(url.password, c.password);
        EXPECT_EQ(url.path, c.path);
        EXPECT_EQ(url.extra, c.extra);
    }
}

// The preset host name shows that a failed split writes nothing to out, not even by clearing a
// field.
TEST(SplitUrlTest, FailuresLeaveTheOutputAlone)
{
    for (const wchar_t* text : kUnsplittable) {
        SCOPED_TRACE(testing::Message() << "url " << std::string(text, text + wcslen(text)));
        CSplitUrl url;
        url.hostName = L"untouched";
        EXPECT_FALSE(SplitUrl(text, url));
        EXPECT_EQ(url.hostName, L"untouched");
    }
}

// A default-constructed CSplitUrl already reads as http, so RequestPort and RequestFlags on an
// unsplit object give the http values.
TEST(SplitUrlTest, EmptyUrlObjectIsHttp)
{
    const CSplitUrl url;
    EXPECT_EQ(url.schemeName, L"http");
    EXPECT_EQ(url.scheme, EUrlScheme::kHttp);
}

// Each part at its limit splits; one character more does not.
TEST(SplitUrlTest, Limits)
{
    // Each case builds a URL around a run of filler letters of a chosen length.
    struct CLimitCase {
        const char* part;
        size_t limit;
        std::wstring (*make)(const std::wstring& filler);
    };
    // Path and extra drop the filler's first character because the "/" or "?" written before it
    // counts toward the part: "/" plus 2047 letters is exactly kUrlPathLimit.
    const CLimitCase cases[] = {
        {"scheme", kUrlSchemeLimit, [](const std::wstring& s) { return s + L"://h/p"; }},
        {"host", kUrlHostLimit, [](const std::wstring& s) { return L"http://" + s + L"/p"; }},
        {"user", kUrlUserLimit, [](const std::wstring& s) { return L"http://" + s + L":pw@h/p"; }},
        {"password", kUrlPasswordLimit, [](const std::wstring& s) { return L"http://u:" + s + L"@h/p"; }},
        {"path", kUrlPathLimit, [](const std::wstring& s) { return L"http://h/" + s.substr(1); }},
        {"extra", kUrlExtraLimit, [](const std::wstring& s) { return L"http://h/p?" + s.substr(1); }},
    };
    for (const CLimitCase& c : cases) {
        SCOPED_TRACE(c.part);
        CSplitUrl url;
        EXPECT_TRUE(SplitUrl(c.make(std::wstring(c.limit, L'a')), url));
        EXPECT_FALSE(SplitUrl(c.make(std::wstring(c.limit + 1, L'a')), url));
    }
}

// Port and flags come from the scheme name alone. The 8080 and 8443 written in the URLs are
// ignored, ftp gets http's 80 and flags, and an empty path becomes "/" before the "?q=1" extra.
TEST(RequestRulesTest, PortAndFlagsFollowTheSchemeAlone)
{
    struct {
        const wchar_t* url;
        uint16_t port;
        uint32_t flags;
        const wchar_t* object;
    } const cases[] = {
        {L"http://h/Setup", 80, 0x84400100, L"/Setup"},
        {L"http://h:8080/Setup", 80, 0x84400100, L"/Setup"},
        {L"https://h/Setup", 443, 0x84C0F100, L"/Setup"},
        {L"HtTpS://h:8443/a?x=1", 443, 0x84C0F100, L"/a?x=1"},
        {L"ftp://h/a", 80, 0x84400100, L"/a"},
        {L"http://h", 80, 0x84400100, L"/"},
        {L"http://h?q=1", 80, 0x84400100, L"/?q=1"},
    };
    for (const auto& c : cases) {
        CSplitUrl url;
        ASSERT_TRUE(SplitUrl(c.url, url));
        EXPECT_EQ(RequestPort(url.schemeName), c.port);
        EXPECT_EQ(RequestFlags(url.schemeName), c.flags);
        EXPECT_EQ(RequestObjectName(url), c.object);
    }
}

// Splits at every separator and keeps empty pieces: "a&&b" gives "a", "", "b". When find returns
// npos, substr takes the rest, so "" gives one empty piece.
std::vector<std::wstring> SplitAt(const std::wstring& text, wchar_t separator)
{
    std::vector<std::wstring> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::wstring::npos) return parts;
        start = end + 1;
    }
}

// The "x&y=z" value yields two pieces, showing values go out unescaped. "%20" and "+" also pass
// through as written.
TEST(FormBodyTest, Table)
{
    struct {
        std::vector<std::pair<std::wstring, std::wstring>> pairs;
        std::vector<std::wstring> expectedPieces;  // the body split at "&", in any order
    } const cases[] = {
        {{}, {}},
        {{{L"version", L"5.0.0.1"}}, {L"version=5.0.0.1"}},
        {{{L"a", L""}, {L"", L"b"}}, {L"a=", L"=b"}},
        {{{L"q", L"x&y=z"}}, {L"q=x", L"y=z"}},
        {{{L"name", L"K\u00e9strilon \u20ac"}, {L"path", L"C:\\a b\\\"c\""}},
         {L"name=K\u00e9strilon \u20ac", L"path=C:\\a b\\\"c\""}},
        {{{L"p", L"a%20b+c"}}, {L"p=a%20b+c"}},
    };
    for (const auto& c : cases) {
        CDictionary params;
        for (const auto& [key, value] : c.pairs) params.Set(key, value);
        const std::wstring body = FormBodyText(params);
        // An empty body would split into one empty piece, not zero, so the no-pairs case is
        // compared as text.
        if (c.expectedPieces.empty()) {
            EXPECT_EQ(body, L"");
            continue;
        }
        std::vector<std::wstring> pieces = SplitAt(body, L'&');
        std::vector<std::wstring> expected = c.expectedPieces;
        std::sort(pieces.begin(), pieces.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(pieces, expected);
    }
}

// One character per byte, as ISO 8859-1 would convert.
std::wstring Latin1(std::string_view bytes)
{
    std::wstring text;
    for (char c : bytes) text += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return text;
}

// Every case starts with "keep"="old" to show existing keys survive unless the reply names them.
// The 5000-x reply is cut to 4096 bytes; "big=" takes 4, leaving 4092 for the value. "\0a=1" has
// bytes, so parsing returns true, but cutting at the zero byte leaves nothing to add. "a=1\0b=2"
// keeps only a.
TEST(ReplyTest, Table)
{
    struct {
        std::string bytes;
        bool parsed;
        std::vector<std::pair<std::wstring, std::wstring>> expected;  // besides "keep"
    } const cases[] = {
        {"", false, {}},
        {"version=5.0.0.1 product_install=http://127.0.0.64/pkg/kx.msi", true,
         {{L"version", L"5.0.0.1"}, {L"product_install", L"http://127.0.0.64/pkg/kx.msi"}}},
        {"keep=new", true, {{L"keep", L"new"}}},
        {std::string("a=1\0b=2", 7), true, {{L"a", L"1"}}},
        {std::string("\0a=1", 4), true, {}},
        {"no equals sign at all", true, {}},
        {"name=\"K\xe9strilon\"", true, {{L"name", L"K\u00e9strilon"}}},
        {"big=" + std::string(5000, 'x'), true, {{L"big", std::wstring(kReplyLimit - 4, L'x')}}},
    };
    for (const auto& c : cases) {
        CDictionary params;
        params.Set(L"keep", L"old");
        EXPECT_EQ(ParseReplyBytes(c.bytes, Latin1, params), c.parsed);
        // keep starts the count at 1; each new key adds one, and a replaced keep adds none.
        size_t expectedCount = 1;
        bool replacesKeep = false;
        for (const auto& [key, value] : c.expected) {
            std::wstring got;
            EXPECT_TRUE(params.TryGet(key, got)) << std::string(key.begin(), key.end());
            EXPECT_EQ(got, value);
            if (key == L"keep") replacesKeep = true;
            else ++expectedCount;
        }
        if (!replacesKeep) {
            EXPECT_EQ(params.Get(L"keep"), L"old");
        }
        EXPECT_EQ(params.GetCount(), expectedCount);
    }
}

// Any nonzero ProxyEnable counts as on, so 7 and 0xFFFFFFFF act like 1. Each key is switched only
// when its own value is on, and a retry follows when either is.
TEST(ProxyRecoveryTest, Table)
{
    struct {
        uint32_t user;
        uint32_t machine;
        bool retry;
        bool switchUser;
        bool switchMachine;
    } const cases[] = {
        {0, 0, false, false, false},
        {1, 0, true, true, false},
        {0, 1, true, false, true},
        {1, 1, true, true, true},
        {7, 0, true, true, false},
        {0, 0xFFFFFFFF, true, false, true},
    };
    for (const auto& c : cases) {
        const CProxyRecovery recovery = DecideProxyRecovery(c.user, c.machine);
        EXPECT_EQ(recovery.retry, c.retry);
        EXPECT_EQ(recovery.switchUser, c.switchUser);
        EXPECT_EQ(recovery.switchMachine, c.switchMachine);
    }
}

}  // namespace

/*
 * Tests the tracking rules through the same calls the service makes. Each case parses a command
 * against a fixed site, reads back the URL, page, value name and check, and frees the state, so
 * the next case starts from nothing. The tables cover the point defaults, token splitting and
 * prefix matching, the length limit, the web-home command and the addresses IsWebAddress accepts
 * or refuses.
 */
#include "service/tracking_rules.h"

#include <gtest/gtest.h>

namespace {

// 22 characters; the length cases count on this.
constexpr wchar_t kSite[] = L"http://www.example.com";

struct Parsed {
    std::wstring url, page, valueName;
    ETrackingUrlCheck check;
};

// The results are copied into owned strings before FreeTracking, because the views and the URL
// buffer are released there.
Parsed Parse(const std::wstring& command)
{
    Parsed parsed;
    // Assigning the pointer copies up to the first NUL, so a URL too long for the buffer arrives
    // as "".
    parsed.url = ParseTrackingArgs(command, kSite);
    // ParseTrackingArgs returns the same buffer that GetTrackingUrl reports; the text is what is
    // compared.
    EXPECT_EQ(parsed.url, GetTrackingUrl());
    parsed.page = GetTrackingPage();
    parsed.valueName = GetTrackingValueName();
    parsed.check = CheckTrackingUrl();
    FreeTracking();
    // FreeTracking must release the buffer, not only empty it.
    EXPECT_EQ(GetTrackingUrl(), nullptr);
    return parsed;
}

TEST(TrackingRules, CommandsGiveUrlPageAndValueName)
{
    // 236 characters: with the leading "/" the page has 237, and with the 22 of the site the URL
    // has 259, the longest that fits.
    const std::wstring longPage(259 - 22 - 1, L'p');
    const struct {
        const char* name;
        std::wstring command;
        std::wstring url, page, valueName;
    } cases[] = {
        {"the stub's point", L"kxtrackpoint:1", L"http://www.example.com/app/kx-stub.do", L"/app/kx-stub.do",
         L"stub_installer_tps"},
        {"no point is point 3", L"", L"http://www.example.com/director/?type=FIRST_RUN_APP",
         L"/director/?type=FIRST_RUN_APP", L"kxinit_tps"},
        {"point 2", L"kxtrackpoint:2", L"http://www.example.com/app/kx-msi.do", L"/app/kx-msi.do", L"msi_tps"},
        {"point 9", L"kxtrackpoint:9", L"http://www.example.com/director/?type=FIRST_RUN_APP",
         L"/director/?type=FIRST_RUN_APP", L"kxinit_tps"},
        {"only the first character counts", L"kxtrackpoint:17", L"http://www.example.com/app/kx-stub.do",
         L"/app/kx-stub.do", L"stub_installer_tps"},
        {"empty point", L"kxtrackpoint:", L"http://www.example.com/director/?type=FIRST_RUN_APP",
         L"/director/?type=FIRST_RUN_APP", L"kxinit_tps"},
        {"site and page", L"kxsite:http://w kxpage:/p.do kxtrackpoint:2", L"http://w/p.do", L"/p.do", L"msi_tps"},
        {"custom value name whatever the point", L"kxtrackpoint:1 kxregkey:custom_tps",
         L"http://www.example.com/app/kx-stub.do", L"/app/kx-stub.do", L"custom_tps"},
        {"later token wins", L"kxsite:http://a kxtrackpoint:2 kxsite:http://b kxtrackpoint:1",
         L"http://b/app/kx-stub.do", L"/app/kx-stub.do", L"stub_installer_tps"},
        {"tabs and line feeds split, unknown tokens ignored", L"junk\tkxtrackpoint:2\nkxsite:http://s  x:y",
         L"http://s/app/kx-msi.do", L"/app/kx-msi.do", L"msi_tps"},
        // A token is taken by the first prefix it contains, and loses as many
        // characters as that prefix has, wherever the prefix stood.
        {"prefix inside a token", L"xkxpage:/p kxsite:http://h", L"http://h:/p", L":/p", L"kxinit_tps"},
        {"site prefix before page prefix", L"kxpage:kxsite:http://h", L"kxsite:http://h/director/?type=FIRST_RUN_APP",
         L"/director/?type=FIRST_RUN_APP", L"kxinit_tps"},
        {"empty page", L"kxpage: kxsite:http://h", L"http://h", L"", L"kxinit_tps"},
        // The mark then goes to the Tracking key's default value.
        {"empty value name", L"kxtrackpoint:1 kxregkey:", L"http://www.example.com/app/kx-stub.do",
         L"/app/kx-stub.do", L""},
        {"259 characters fit", L"kxpage:/" + longPage, kSite + (L"/" + longPage), L"/" + longPage, L"kxinit_tps"},
    };
    // Each case parses from a fresh state, since Parse frees it at the end and ParseTrackingArgs
    // frees it again first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Parsed parsed = Parse(c.command);
        EXPECT_EQ(parsed.url, c.url);
        EXPECT_EQ(parsed.page, c.page);
        EXPECT_EQ(parsed.valueName, c.valueName);
    }
}

TEST(TrackingRules, WebHomeCommand)
{
    // Trailing slashes go, so the site and the page's "/" do not give two slashes.
    EXPECT_EQ(AlternateTrackingCommand(L"w/"), L"kxsite:http://w kxtrackpoint:1");
    EXPECT_EQ(AlternateTrackingCommand(L"w///"), L"kxsite:http://w kxtrackpoint:1");
    EXPECT_EQ(AlternateTrackingCommand(L"www.example.com"), L"kxsite:http://www.example.com kxtrackpoint:1");
    // The URL made of "http://", w and the stub's page.
    EXPECT_EQ(Parse(*AlternateTrackingCommand(L"w/")).url, L"http://w/app/kx-stub.do");
    // A value with white space could carry tokens of its own.
    EXPECT_EQ(AlternateTrackingCommand(L"w kxpage:/other"), std::nullopt);
    // Tabs and line feeds would split tokens, so they are refused like spaces.
    EXPECT_EQ(AlternateTrackingCommand(L"w\tx"), std::nullopt);
    EXPECT_EQ(AlternateTrackingCommand(L"w\nkxpage:/x"), std::nullopt);
}

TEST(TrackingRules, UrlThatIsTooLongOrNoWebAddressIsRefused)
{
    // 238 characters; the case drops one and adds "/", which gives a page of 238, and with the
    // 22-character site the URL has 260, one more than the buffer holds.
    const std::wstring page260(260 - 22, L'p');  // with the site: 260 characters
    // The NUL case passes its length, 30, so the NUL stays in the command instead of ending it
    // early.
    const struct {
        const char* name;
        std::wstring command;
        ETrackingUrlCheck check;
    } cases[] = {
        {"fits", L"kxtrackpoint:1", ETrackingUrlCheck::Usable},
        {"260 characters", L"kxpage:/" + page260.substr(1), ETrackingUrlCheck::TooLong},
        {"very long site", L"kxsite:http://" + std::wstring(100000, L'h'), ETrackingUrlCheck::TooLong},
        {"empty site", L"kxsite: kxtrackpoint:1", ETrackingUrlCheck::NotWebAddress},
        {"empty site and page", L"kxsite: kxpage:", ETrackingUrlCheck::NotWebAddress},
        {"no scheme", L"kxsite:www.example.com", ETrackingUrlCheck::NotWebAddress},
        {"another scheme", L"kxsite:file://c:/x", ETrackingUrlCheck::NotWebAddress},
        {"scheme twice", L"kxsite:http://http://x", ETrackingUrlCheck::NotWebAddress},
        {"user part", L"kxsite:http://good@evil", ETrackingUrlCheck::NotWebAddress},
        {"backslash", L"kxsite:http://h\\x", ETrackingUrlCheck::NotWebAddress},
        {"https with port", L"kxsite:HTTPS://h:8443", ETrackingUrlCheck::Usable},
        {"highest port", L"kxsite:http://127.0.0.1:65535", ETrackingUrlCheck::Usable},
        {"port 0", L"kxsite:http://127.0.0.1:0", ETrackingUrlCheck::NotWebAddress},
        {"port above 65535", L"kxsite:http://127.0.0.1:65616", ETrackingUrlCheck::NotWebAddress},
        {"five-digit port far above", L"kxsite:http://127.0.0.1:73886", ETrackingUrlCheck::NotWebAddress},
        {"web home with such a port", *AlternateTrackingCommand(L"127.0.0.1:65616"), ETrackingUrlCheck::NotWebAddress},
        {"NUL that would cut the URL short", std::wstring(L"kxsite:http://www.exa\0mple.com", 30),
         ETrackingUrlCheck::NotWebAddress},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Parsed parsed = Parse(c.command);
        EXPECT_EQ(parsed.check, c.check);
        // A URL that does not fit is never copied, so the zero-filled buffer reads as empty.
        if (c.check == ETrackingUrlCheck::TooLong) {
            EXPECT_EQ(parsed.url, L"");
        }
    }
}

TEST(TrackingRules, WebAddresses)
{
    // IsWebAddress alone: ports at and past both ends of 1 to 65535, bracket forms, white space
    // and control characters, other schemes and a bare path.
    const struct {
        const wchar_t* url;
        bool web;
    } cases[] = {
        {L"http://127.0.0.9/app/kx-stub.do", true},
        {L"http://w", true},
        {L"https://h:1/?q#f", true},
        {L"http://[::1]:80/x", true},
        {L"http://h?x", true},
        {L"http://", false},
        {L"http:///x", false},
        {L"http://h:/x", false},
        {L"http://h:123456/", false},
        {L"http://h:1/", true},
        {L"http://h:65535/", true},
        {L"http://h:65536/", false},
        {L"http://h:0/", false},
        {L"http://h:00000/", false},
        {L"http://[::1]:65616/", false},
        {L"http://[::1]:0/", false},
        {L"http://h:8a/", false},
        {L"http://[::1/", false},
        {L"http://[]/", false},
        {L"http://[::1]x/", false},
        {L"http://h h/", false},
        {L"http://h/a b", false},
        {L"http://h/\x7f", false},
        {L"http://h%2f/", false},
        {L"ftp://h/", false},
        {L"/app/kx-stub.do", false},
        {L"", false},
    };
    // The URL is printed with each failure, so a failing case can be told from the others.
    for (const auto& c : cases) EXPECT_EQ(IsWebAddress(c.url), c.web) << c.url;
}

}  // namespace

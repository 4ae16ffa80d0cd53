#include "download/browser_proxy.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(BrowserProxy, BrowserNameFromCommand)
{
    const struct {
        const wchar_t* command;
        const wchar_t* name;
    } cases[] = {
        {L"\"C:\\Program Files\\Mozilla Firefox\\firefox.exe\" -osint -url \"%1\"", L"firefox"},
        {L"C:\\PROGRA~1\\MOZILL~1\\FIREFOX.EXE -url \"%1\"", L"FIREFOX"},
        {L"\"C:\\Program Files\\Opera\\opera.exe\" \"%1\"", L"opera"},
        {L"\"C:\\Program Files\\Internet Explorer\\iexplore.exe\" -nohome", L"iexplore"},
        {L"\"C:\\windows\\system32\\winebrowser.exe\" -nohome", L"winebrowser"},
        // Only the first ".exe" counts, even inside a folder name.
        {L"C:\\tools.exe.d\\firefox.exe", L"tools"},
        // No ".exe": the whole text is kept before the cut to the last component.
        {L"C:\\Apps\\Opera\\opera -url %1", L"opera -url %1"},
        {L"/usr/bin/firefox.sh %1", L"firefox"},
        {L"firefox", L"firefox"},
        {L"\"", L""},
        {L"", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(BrowserNameFromCommand(c.command), c.name);
    }
}

TEST(BrowserProxy, LeadingIntegerReadsLikeAtoi)
{
    const struct {
        const wchar_t* text;
        int value;
    } cases[] = {
        {L"1", 1}, {L"0", 0}, {L"  42abc", 42}, {L"-5", -5}, {L"+7", 7}, {L"", 0},
        {L"abc", 0}, {L"99999999999999999999", 2147483647}, {L"-99999999999999999999", -2147483647 - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(LeadingInteger(c.text), c.value);
    }
}

TEST(BrowserProxy, FirefoxPrefsPath)
{
    const std::wstring ini = L"C:\\Users\\u\\Application Data\\Mozilla\\Firefox\\profiles.ini";
    EXPECT_EQ(FirefoxPrefsPath(ini, L"Profiles/abcd.default", L"1"),
              L"C:\\Users\\u\\Application Data\\Mozilla\\Firefox\\Profiles\\abcd.default\\prefs.js");
    // An absolute profile folder holds prefs.js itself.
    EXPECT_EQ(FirefoxPrefsPath(ini, L"D:\\Profiles\\x", L"0"), L"D:\\Profiles\\x\\prefs.js");
    EXPECT_EQ(FirefoxPrefsPath(ini, L"D:\\Profiles\\x\\", L""), L"D:\\Profiles\\x\\prefs.js");
    EXPECT_EQ(FirefoxPrefsPath(ini, L"", L"1"), L"");
}

struct PrefsCase {
    const char* name;
    const char* text;
    bool known;  // FirefoxProxyText's answer
    const char* proxy;
};

TEST(BrowserProxy, FirefoxPrefsDecideTheProxy)
{
    const PrefsCase cases[] = {
        {"manual proxy",
         "# Mozilla User Preferences\r\n"
         "user_pref(\"browser.startup.page\", 3);\r\n"
         "user_pref(\"network.proxy.http\", \"proxy.example\");\r\n"
         "user_pref(\"network.proxy.http_port\", 8080);\r\n"
         "user_pref(\"network.proxy.type\", 1);\r\n",
         true, "proxy.example:8080"},
        {"manual proxy without port", "user_pref(\"network.proxy.http\", \"h\");\nuser_pref(\"network.proxy.type\", 1);\n",
         true, "h"},
        {"manual without host: direct", "user_pref(\"network.proxy.http_port\", 3128);\nuser_pref(\"network.proxy.type\", 1);\n",
         true, ""},
        {"no type line: direct", "user_pref(\"network.proxy.http\", \"h\");\nuser_pref(\"network.proxy.http_port\", 1);\n",
         true, ""},
        {"type 0 empties the host", "user_pref(\"network.proxy.http\", \"h\");\nuser_pref(\"network.proxy.type\", 0);\n",
         true, ""},
        {"type 4 (auto-detect)", "user_pref(\"network.proxy.type\", 4);\n", false, ""},
        {"type 5 (system)", "user_pref(\"network.proxy.type\", 5);\n", false, ""},
        {"empty file", "", true, ""},
        // Scanning stops after the third matching line: a later type is not seen.
        {"stops after three matches",
         "user_pref(\"network.proxy.http\", \"a\");\nuser_pref(\"network.proxy.http\", \"b\");\n"
         "user_pref(\"network.proxy.http_port\", 81);\nuser_pref(\"network.proxy.type\", 1);\n",
         true, ""},
        // Similar names and other spacing are not the designed prefixes.
        {"other preferences ignored",
         "user_pref(\"network.proxy.ssl\", \"s\");\nuser_pref(\"network.proxy.ssl_port\", 443);\n"
         "user_pref(\"network.proxy.type\",1);\n  user_pref(\"network.proxy.type\", 1);\n",
         true, ""},
        // Unterminated values run to the end of the line, never past it.
        {"unterminated values", "user_pref(\"network.proxy.http\", \"h\nuser_pref(\"network.proxy.http_port\", 99\n"
         "user_pref(\"network.proxy.type\", 1\n",
         true, "h:99"},
        {"bare prefix", "user_pref(\"network.proxy.http\", \nuser_pref(\"network.proxy.type\", 1);", true, ""},
        {"junk type", "user_pref(\"network.proxy.type\", abc);\n", true, ""},
    };
    for (const PrefsCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string proxy = "untouched";
        EXPECT_EQ(FirefoxProxyText(ScanFirefoxPrefs(c.text), proxy), c.known);
        if (c.known) EXPECT_EQ(proxy, c.proxy);
    }
}

TEST(BrowserProxy, FirefoxPrefsLongLinesAreCut)
{
    const std::string prefix = "user_pref(\"network.proxy.http\", \"";
    std::string host(kFirefoxPrefsLineLimit, 'h');
    const std::string text = prefix + host + "\");\nuser_pref(\"network.proxy.type\", 1);\n";
    const CFirefoxProxyPrefs prefs = ScanFirefoxPrefs(text);
    EXPECT_EQ(prefs.host.size(), kFirefoxPrefsLineLimit - prefix.size());
    EXPECT_EQ(prefs.type, "1");
    // A match hidden past the limit of a long line is not seen.
    const std::string hidden = std::string(kFirefoxPrefsLineLimit, ' ') + "user_pref(\"network.proxy.type\", 1);";
    EXPECT_EQ(ScanFirefoxPrefs(hidden).matchedLines, 0);
}

TEST(BrowserProxy, OperaDecision)
{
    const struct {
        const wchar_t* useHttp;
        const wchar_t* server;
        EOperaProxy decision;
    } cases[] = {
        {L"1", L"proxy:3128", EOperaProxy::kProxy},
        {L"1", L"", EOperaProxy::kMissingServer},
        {L"0", L"proxy:3128", EOperaProxy::kNotUsed},
        {L"no", L"proxy:3128", EOperaProxy::kNotUsed},
        {L"", L"proxy:3128", EOperaProxy::kDirect},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::wstring(c.useHttp) + L"|" + c.server);
        EXPECT_EQ(DecideOperaProxy(c.useHttp, c.server), c.decision);
    }
}

}  // namespace

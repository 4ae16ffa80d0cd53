#pragma once

#include <string>
#include <string_view>

// The decisions of proxy discovery that need no operating system: which
// browser a default-browser command names, what a Firefox prefs.js and an
// Opera opera6.ini say about the HTTP proxy. The Windows layer
// (create_session.cpp) reads the registry and the files and calls these.

// Browser name from the command of "http\shell\open\command": a leading
// double quote dropped, the text cut right after its first ".exe" (any case),
// then its last path component without the extension ("firefox" for
// "\"C:\...\firefox.exe\" -osint -url \"%1\""). A command without ".exe"
// keeps its whole text before the cut to the last component.
std::wstring BrowserNameFromCommand(const std::wstring& command);

// Leading decimal integer of a text as the C runtime's atoi reads it:
// leading blanks, an optional sign, digits; 0 when there are none.
int LeadingInteger(std::wstring_view text);

// The preferences file of a Firefox profile. profilesIni is the full name of
// profiles.ini; path and isRelative are its "Path" and "IsRelative" values of
// "Profile0". A relative path is taken from the folder of profiles.ini (with
// "/" turned into "\"); any other path names the profile folder itself. Either
// way the file is "prefs.js" inside the profile folder. Empty when path is.
std::wstring FirefoxPrefsPath(const std::wstring& profilesIni, const std::wstring& path,
                              const std::wstring& isRelative);

// What the proxy lines of a prefs.js said (UTF-8 text as in the file).
struct CFirefoxProxyPrefs {
    std::string host;        // "network.proxy.http"
    std::string port;        // "network.proxy.http_port"
    std::string type = "0";  // "network.proxy.type"; "0" when the file has none
    int matchedLines = 0;
};

// Longest line examined; the rest of a longer line is skipped.
constexpr size_t kFirefoxPrefsLineLimit = 2047;

// Scans prefs.js text line by line. Each line is tested against the prefixes
// of the proxy host, port and type preferences (the first that matches
// counts); scanning stops after the third matching line.
CFirefoxProxyPrefs ScanFirefoxPrefs(std::string_view text);

// The proxy the preferences ask for. Type 0: true with an empty proxy
// (direct connection). Type 1: true with "host:port", the host alone when no
// port is set, or an empty proxy (direct) when no host is. Any other type:
// false, the system's settings decide.
bool FirefoxProxyText(const CFirefoxProxyPrefs& prefs, std::string& proxy);

// Opera's answer from "Use HTTP" and "HTTP Server" of section "PROXY".
enum class EOperaProxy {
    kDirect,         // "Use HTTP" is present and empty: direct connection
    kProxy,          // use the server text as the proxy
    kNotUsed,        // "Use HTTP" reads as 0: the system's settings decide
    kMissingServer,  // proxy on but no server: an error, the system's settings decide
};
EOperaProxy DecideOperaProxy(const std::wstring& useHttp, const std::wstring& server);

// The downloader's internet session and the proxy it goes through. The proxy
// follows the user's default browser: Firefox and Opera keep their own proxy
// settings in their profile files, any other browser uses the system's
// settings (the preconfigured session). ignoreProxy turns every proxy into a
// direct connection. All of this runs on the client's thread inside Run,
// before any download thread exists.
#include <windows.h>
#include "framework/delay_loaded_api.h"

#include <string>

#include "download/browser_proxy.h"
#include "download/downloader.h"
#include "download/output_file.h"
#include "framework/unique_handle.h"
#include "support/registry.h"

namespace {

constexpr wchar_t kUserAgent[] = L"Kestrilon Download Accelerator";
constexpr DWORD kBrowserCommandBytes = 256;
// Most characters kept from the Firefox profile's Path entry; a longer value comes back cut to
// this length.
constexpr DWORD kPathLength = 260;
// prefs.js is scanned only for three lines; a larger file is read up to here.
constexpr DWORD kPrefsReadLimit = 16 * 1024 * 1024;

// Reads one key from an INI file into a buffer one longer than maxLength, for the terminator, then
// trims it to the count the API returns: a missing key gives fallback, and a value longer than
// maxLength comes back cut to maxLength characters.
std::wstring ReadProfileString(const std::wstring& file, const wchar_t* section, const wchar_t* key,
                               const wchar_t* fallback, DWORD maxLength)
{
    std::wstring value(maxLength + 1, L'\0');
    const DWORD length = GetPrivateProfileStringW(section, key, fallback, value.data(), maxLength + 1, file.c_str());
    value.resize(length);
    return value;
}

// Converts in two passes, first measuring the wide length, then filling a string of exactly that
// size; empty input returns at once without calling the API.
std::wstring WideFromUtf8(const std::string& text)
{
    if (text.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(length, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

// Open and read failures are told apart so the caller can log which of them happened.
enum class EReadResult { kRead, kCannotOpen, kReadFailed };

// Reads in 8 KB blocks until end of file; the limit is tested before each block, so text may pass
// it by less than one block, and a 20 MiB file stops at exactly 16 MiB after 2048 blocks. Write
// sharing lets the file open while another process has it open for writing. text is cleared only
// after the open succeeds, and keeps what was read when a read fails.
EReadResult ReadTextFile(const std::wstring& path, std::string& text)
{
    UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return EReadResult::kCannotOpen;
    text.clear();
    char block[8192];
    DWORD got = 0;
    while (text.size() < kPrefsReadLimit) {
        if (!ReadFile(file.Get(), block, sizeof block, &got, nullptr)) return EReadResult::kReadFailed;
        if (got == 0) break;
        text.append(block, got);
    }
    return EReadResult::kRead;
}

}  // namespace

// Leaves name empty when the http open command cannot be read or is too long; CreateSession then
// finds no known browser.
void CDownloader::GetDefaultWebBrowser(std::wstring& name)
{
    name.clear();
    CRegistry key;
    if (key.Open(HKEY_CLASSES_ROOT, L"http\\shell\\open\\command", KEY_QUERY_VALUE) != ERROR_SUCCESS) return;
    std::wstring command;
    if (key.GetString(L"", command) != ERROR_SUCCESS) return;
    // The command is read into a buffer of 256 bytes: a longer one cannot be read.
    if ((command.size() + 1) * sizeof(wchar_t) > kBrowserCommandBytes) return;
    name = BrowserNameFromCommand(command);
}

bool CDownloader::GetFirefoxProxySettings(std::wstring& proxy)
{
    std::wstring profile;
    if (!GetUserProfileFolder(profile)) {
        LogError(kDownloadSessionFailed,
                 L"CDownloader::GetFirefoxProxySettings, failed Expand Environment Strings USERPROFILE");
        return false;
    }
    const std::wstring profilesIni = profile + L"\\Application Data\\Mozilla\\Firefox\\profiles.ini";
    const std::wstring path = ReadProfileString(profilesIni, L"Profile0", L"Path", L"", kPathLength);
    // Read with a length of 1, so only the first character of the entry is kept.
    const std::wstring isRelative = ReadProfileString(profilesIni, L"Profile0", L"IsRelative", L"", 1);
    // An absolute profile path names the profile folder: prefs.js is inside it.
    const std::wstring prefsFile = FirefoxPrefsPath(profilesIni, path, isRelative);

    std::string text;
    switch (ReadTextFile(prefsFile, text)) {
    case EReadResult::kCannotOpen:
        LogError(kDownloadSessionFailed,
                 L"CDownloader::GetDefaultWebBrowser, failed to open FireFox configuration settings \"%s\" file",
                 {prefsFile});
        return false;
    case EReadResult::kReadFailed:
        LogError(kDownloadSessionFailed,
                 L"CDownloader::GetDefaultWebBrowser, failed on reading FireFox configuration settings \"%s\" file",
                 {prefsFile});
        return false;
    case EReadResult::kRead:
        break;
    }
    std::string narrowProxy;
    // False when no proxy text could be taken from the preferences; CreateSession then uses the
    // system's settings.
    if (!FirefoxProxyText(ScanFirefoxPrefs(text), narrowProxy)) return false;
    proxy = WideFromUtf8(narrowProxy);
    return true;
}

// True with an empty proxy means a direct connection, true with a server means that proxy; false
// sends CreateSession on to the system's settings. A missing Use HTTP key reads as 0.
bool CDownloader::GetOperaProxySettings(std::wstring& proxy)
{
    std::wstring profile;
    if (!GetUserProfileFolder(profile)) {
        LogError(kDownloadSessionFailed,
                 L"CDownloader::GetOperaProxySettings, failed Expand Environment Strings USERPROFILE");
        return false;
    }
    const std::wstring settings = profile + L"\\Application Data\\Opera\\Opera\\profile\\opera6.ini";
    const std::wstring useHttp = ReadProfileString(settings, L"PROXY", L"Use HTTP", L"0", 10);
    const std::wstring server = ReadProfileString(settings, L"PROXY", L"HTTP Server", L"", 250);
    switch (DecideOperaProxy(useHttp, server)) {
    case EOperaProxy::kDirect:
        proxy.clear();
        return true;
    case EOperaProxy::kProxy:
        proxy = server;
        return true;
    case EOperaProxy::kNotUsed:
        return false;
    case EOperaProxy::kMissingServer:
        LogError(kDownloadSessionFailed,
                 L"CDownloader::GetOperaProxySettings, failed on reading Opera configuration settings \"%s\" file",
                 {settings});
        return false;
    }
    // Reached only if DecideOperaProxy returns a value outside the four cases.
    return false;
}

// Returns at once when a session already exists; otherwise each attempt below runs only while
// hSession is still empty.
bool CDownloader::CreateSession()
{
    if (hSession) return true;
    // hSession changes only on success, so a failed open leaves it empty and the next attempt goes
    // ahead; an empty proxy is passed as null.
    auto open = [this](DWORD accessType, const std::wstring& proxy) {
        HINTERNET session = InternetOpenW(kUserAgent, accessType, proxy.empty() ? nullptr : proxy.c_str(), nullptr, 0);
        if (session) hSession.Reset(session);
    };

    std::wstring browser;
    GetDefaultWebBrowser(browser);
    LogInfo(L"The web browser: %s, detected as system default", {browser});

    // Matched without regard to case; an empty name matches neither and goes straight to the
    // default session.
    const bool firefox = lstrcmpiW(browser.c_str(), L"FIREFOX") == 0;
    const bool opera = lstrcmpiW(browser.c_str(), L"OPERA") == 0;
    if (firefox || opera) {
        std::wstring proxy;
        bool known = false;
        if (firefox) {
            LogInfo(L"Quering FireFox configuration settings...");
            known = GetFirefoxProxySettings(proxy);
            if (known) LogInfo(L"Completed. The following: '%s' proxy server has been detected.", {proxy});
        } else {
            LogInfo(L"Quering Opera configuration settings...");
            known = GetOperaProxySettings(proxy);
            if (known) LogInfo(L"Completed. The following: '%s' proxy server detected.", {proxy});
        }
        if (known) {
            // With ignoreProxy set or an empty proxy, no proxy session is tried and the direct one
            // below is opened instead.
            if (!ignoreProxy && !proxy.empty()) {
                LogInfo(L"Creating session with proxy connection.");
                open(INTERNET_OPEN_TYPE_PROXY, proxy);
            }
            // Also reached after a failed proxy open, so a proxy that InternetOpenW refuses falls
            // back to a direct connection.
            if (!hSession) {
                LogInfo(L"Creating session with dirrect connection.");
                open(INTERNET_OPEN_TYPE_DIRECT, {});
            }
            if (hSession) {
                LogInfo(L"Completed.");
                return true;
            }
        }
    }

    // Reached for any other browser, for unreadable browser settings, or when both opens above
    // failed; false is returned when this open fails too.
    if (ignoreProxy) {
        LogInfo(L"Creating default session with ignoring proxy from registery.");
        open(INTERNET_OPEN_TYPE_DIRECT, {});
    } else {
        LogInfo(L"Creating default session with preconfig from registery.");
        open(INTERNET_OPEN_TYPE_PRECONFIG, {});
    }
    return static_cast<bool>(hSession);
}

#include "download/browser_proxy.h"

#include "download/target_path.h"

#include <algorithm>
#include <climits>
#include <cwctype>

namespace {

// Text after prefix up to the first stop character, or to the end.
std::string ValueUpTo(std::string_view rest, char stop)
{
    const size_t end = rest.find(stop);
    return std::string(rest.substr(0, end));
}

}  // namespace

std::wstring BrowserNameFromCommand(const std::wstring& command)
{
    std::wstring text = command;
    if (!text.empty() && text.front() == L'"') text.erase(0, 1);

    std::wstring lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    const size_t exe = lower.find(L".exe");
    if (exe != std::wstring::npos) text.resize(exe + 4);

    const size_t slash = text.find_last_of(L"\\/");
    if (slash != std::wstring::npos) text.erase(0, slash + 1);
    const size_t dot = text.rfind(L'.');
    if (dot != std::wstring::npos) text.resize(dot);
    return text;
}

int LeadingInteger(std::wstring_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == L' ' || (text[i] >= L'\t' && text[i] <= L'\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
    long long value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = std::min<long long>(value * 10 + (text[i] - L'0'), static_cast<long long>(INT_MAX) + 1);
    }
    if (negative) value = -value;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

std::wstring FirefoxPrefsPath(const std::wstring& profilesIni, const std::wstring& path,
                              const std::wstring& isRelative)
{
    if (path.empty()) return {};
    std::wstring profile = path;
    std::replace(profile.begin(), profile.end(), L'/', L'\\');
    if (LeadingInteger(isRelative) == 1) {
        const size_t slash = profilesIni.find_last_of(L"\\/");
        const std::wstring folder =
            slash == std::wstring::npos ? std::wstring() : profilesIni.substr(0, slash + 1);
        profile = JoinPath(folder, profile);
    }
    return JoinPath(profile, L"prefs.js");
}

CFirefoxProxyPrefs ScanFirefoxPrefs(std::string_view text)
{
    static constexpr std::string_view kHost = "user_pref(\"network.proxy.http\", ";
    static constexpr std::string_view kPort = "user_pref(\"network.proxy.http_port\", ";
    static constexpr std::string_view kType = "user_pref(\"network.proxy.type\", ";

    CFirefoxProxyPrefs prefs;
    size_t pos = 0;
    while (pos < text.size() && prefs.matchedLines < 3) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = line.substr(0, kFirefoxPrefsLineLimit);

        if (line.starts_with(kHost)) {
            std::string_view rest = line.substr(kHost.size());
            rest.remove_prefix(std::min<size_t>(1, rest.size()));  // the opening quote
            prefs.host = ValueUpTo(rest, '"');
        } else if (line.starts_with(kPort)) {
            prefs.port = ValueUpTo(line.substr(kPort.size()), ')');
        } else if (line.starts_with(kType)) {
            prefs.type = ValueUpTo(line.substr(kType.size()), ')');
        } else {
            continue;
        }
        ++prefs.matchedLines;
    }
    return prefs;
}

bool FirefoxProxyText(const CFirefoxProxyPrefs& prefs, std::string& proxy)
{
    const int type = LeadingInteger(std::wstring(prefs.type.begin(), prefs.type.end()));
    if (type == 0) {
        proxy.clear();
        return true;
    }
    if (type != 1) return false;
    proxy = prefs.host;
    if (!prefs.host.empty() && !prefs.port.empty()) proxy += ":" + prefs.port;
    return true;
}

EOperaProxy DecideOperaProxy(const std::wstring& useHttp, const std::wstring& server)
{
    if (useHttp.empty()) return EOperaProxy::kDirect;
    if (LeadingInteger(useHttp) == 0) return EOperaProxy::kNotUsed;
    return server.empty() ? EOperaProxy::kMissingServer : EOperaProxy::kProxy;
}

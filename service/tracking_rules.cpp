/*
 * Parses a tracking command into one process-wide TrackingState and builds the URL to request.
 * ParseTrackingArgs copies the command, splits it into tokens and lets TakeToken point the site,
 * page, point and value-name views into that copy. A page or value name the command leaves out
 * comes from the point's defaults. CheckTrackingUrl judges the built URL, and FreeTracking drops
 * the views together with the copy they point into.
 */
#include "service/tracking_rules.h"

#include <algorithm>

#include "app/startup_rules.h"

namespace {

// Only these three split tokens; a carriage return, vertical tab or form feed stays inside a
// token, which is why AlternateTrackingCommand refuses a wider set.
constexpr std::wstring_view kSeparators = L" \t\n";

struct TrackPoint {
    const wchar_t* page;
    const wchar_t* valueName;
};

// Only the first character of the point is compared.
TrackPoint PointDefaults()
{
    const std::optional<std::wstring_view>& point = Tracking().trackPoint;
    const wchar_t first = point && !point->empty() ? point->front() : L'\0';
    // "kxtrackpoint:17" starts with '1', so it takes the stub's defaults.
    if (first == L'1') return {L"/app/kx-stub.do", L"stub_installer_tps"};
    if (first == L'2') return {L"/app/kx-msi.do", L"msi_tps"};
    // An absent point, an empty one or any other first character gets these defaults.
    return {L"/director/?type=FIRST_RUN_APP", L"kxinit_tps"};
}

void TakeToken(std::wstring_view token)
{
    TrackingState& state = Tracking();
    // The first prefix the token contains decides its kind; the value is the
    // token less as many characters as the prefix has.
    const struct {
        std::wstring_view prefix;
        std::optional<std::wstring_view>& field;
    } kinds[] = {
        {L"kxsite:", state.site},
        {L"kxpage:", state.page},
        {L"kxtrackpoint:", state.trackPoint},
        {L"kxregkey:", state.regValueName},
    };
    for (const auto& kind : kinds) {
        if (token.find(kind.prefix) == std::wstring_view::npos) continue;
        // A later token of the same kind overwrites the earlier one.
        kind.field = token.substr(kind.prefix.size());
        return;
    }
}

bool IsHostChar(wchar_t c)
{
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'.' || c == L'-' ||
           c == L'_';
}

bool IsHexOrColon(wchar_t c)
{
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F') || c == L':' || c == L'.';
}

// 1 to 65535: the system would take any other number modulo 65536, or as
// the scheme's default port, and send the request to a port the text never named.
bool IsValidPort(std::wstring_view port)
{
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; }))
        return false;
    unsigned value = 0;
    // At most five digits, so the value stays below 100000 and cannot overflow.
    for (wchar_t c : port) value = value * 10 + static_cast<unsigned>(c - L'0');
    // "00000" gives 0 and is refused, and so is 65616, which the system would take as port 80.
    return value >= 1 && value <= 65535;
}

}  // namespace

TrackingState& Tracking()
{
    static TrackingState state;
    return state;
}

const wchar_t* ParseTrackingArgs(std::wstring_view text, std::wstring_view builtinSite)
{
    FreeTracking();
    TrackingState& state = Tracking();
    // The views must point into this owned copy, since the caller's text may be a temporary that
    // dies when the call returns.
    state.commandCopy.assign(text);
    const std::wstring_view copy = state.commandCopy;
    for (std::size_t start = 0; start < copy.size();) {
        // With no separator left, find_first_of gives npos and the min clamps it to the text's
        // end; two separators in a row give an empty range, which is skipped.
        const std::size_t end = std::min(copy.find_first_of(kSeparators, start), copy.size());
        if (end > start) TakeToken(copy.substr(start, end - start));
        start = end + 1;
    }
    // A "kxtrackpoint:" with nothing after it stays present but empty and is not replaced here.
    if (!state.trackPoint) state.trackPoint = std::wstring_view(L"3");

    // The array is value-initialized to zeros, so it reads as an empty string whenever the URL is
    // not copied in.
    state.trackingUrl = std::make_unique<wchar_t[]>(kTrackingUrlCapacity);
    // An empty "kxsite:" still counts as given, so the URL is the page alone and CheckTrackingUrl
    // refuses it.
    const std::wstring url = std::wstring(state.site.value_or(builtinSite)) + GetTrackingPage();
    state.urlLength = url.size();
    // Strictly below 260, so 259 characters are copied and the last element stays the NUL;
    // urlLength keeps the full length either way, so CheckTrackingUrl can tell TooLong.
    if (state.urlLength < kTrackingUrlCapacity) std::copy(url.begin(), url.end(), state.trackingUrl.get());
    return state.trackingUrl.get();
}

std::wstring GetTrackingPage()
{
    const TrackingState& state = Tracking();
    return state.page ? std::wstring(*state.page) : PointDefaults().page;
}

std::wstring GetTrackingValueName()
{
    const TrackingState& state = Tracking();
    return state.regValueName ? std::wstring(*state.regValueName) : PointDefaults().valueName;
}

const wchar_t* GetTrackingUrl()
{
    return Tracking().trackingUrl.get();
}

void FreeTracking()
{
    TrackingState& state = Tracking();
    state.site.reset();
    state.page.reset();
    state.trackPoint.reset();
    state.regValueName.reset();
    state.commandCopy.clear();
    state.commandCopy.shrink_to_fit();
    state.trackingUrl.reset();
    state.urlLength = 0;
}

std::optional<std::wstring> AlternateTrackingCommand(std::wstring_view webHome)
{
    if (webHome.find_first_of(L" \t\r\n\v\f") != std::wstring_view::npos) return std::nullopt;
    while (!webHome.empty() && webHome.back() == L'/') webHome.remove_suffix(1);
    return L"kxsite:http://" + std::wstring(webHome) + L" kxtrackpoint:1";
}

ETrackingUrlCheck CheckTrackingUrl()
{
    const TrackingState& state = Tracking();
    const wchar_t* url = state.trackingUrl.get();
    if (!url) return ETrackingUrlCheck::NotWebAddress;
    if (state.urlLength >= kTrackingUrlCapacity) return ETrackingUrlCheck::TooLong;
    // A NUL inside the text would cut the URL short of what the text named.
    return IsWebAddress(std::wstring_view(url, state.urlLength)) ? ETrackingUrlCheck::Usable
                                                                 : ETrackingUrlCheck::NotWebAddress;
}

bool IsWebAddress(std::wstring_view url)
{
    if (std::any_of(url.begin(), url.end(), [](wchar_t c) { return c <= L' ' || c == 0x7F || c == L'\\'; }))
        return false;
    const std::size_t schemeEnd = url.find(L"://");
    if (schemeEnd == std::wstring_view::npos) return false;
    const std::wstring scheme(url.substr(0, schemeEnd));
    if (!EqualsIgnoringCase(scheme, L"http") && !EqualsIgnoringCase(scheme, L"https")) return false;
    const std::wstring_view rest = url.substr(schemeEnd + 3);
    // The authority ends at the first "/", "?" or "#"; an "@" is no host character, so a user part
    // fails below.
    const std::wstring_view authority = rest.substr(0, rest.find_first_of(L"/?#"));
    std::wstring_view host = authority;
    std::wstring_view port;
    bool hasPort = false;
    if (!host.empty() && host.front() == L'[') {
        const std::size_t close = host.find(L']');
        // A close bracket at index 1 is "[]", an empty address.
        if (close == std::wstring_view::npos || close < 2) return false;
        const std::wstring_view address = host.substr(1, close - 1);
        // Only the characters are checked, not the shape of an IPv6 address.
        if (!std::all_of(address.begin(), address.end(), IsHexOrColon)) return false;
        const std::wstring_view after = host.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != L':') return false;
            hasPort = true;
            port = after.substr(1);
        }
    } else {
        const std::size_t colon = host.find(L':');
        if (colon != std::wstring_view::npos) {
            hasPort = true;
            port = host.substr(colon + 1);
            host = host.substr(0, colon);
        }
        if (host.empty() || !std::all_of(host.begin(), host.end(), IsHostChar)) return false;
    }
    return !hasPort || IsValidPort(port);
}

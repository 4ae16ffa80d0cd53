#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The install tracking module: a tracking command of space-separated tokens
// ("kxsite:", "kxpage:", "kxtrackpoint:", "kxregkey:") names the point to
// report, the page and the registry value of its mark. Process-wide state,
// GUI thread only; ParseTrackingArgs must not run again before FreeTracking.

// The URL buffer holds 259 characters and the terminating NUL.
inline constexpr std::size_t kTrackingUrlCapacity = 260;

struct TrackingState {
    // Private copy of the command text; the four values below view into it.
    std::wstring commandCopy;
    std::optional<std::wstring_view> site;
    std::optional<std::wstring_view> page;
    std::optional<std::wstring_view> trackPoint;
    std::optional<std::wstring_view> regValueName;
    // kTrackingUrlCapacity characters, zero-filled; null once released.
    std::unique_ptr<wchar_t[]> trackingUrl;
    // Length of the site and page together; when it does not fit the buffer,
    // the buffer stays empty.
    std::size_t urlLength = 0;
};

TrackingState& Tracking();

// Copies and parses the command, builds the URL from the site (or the
// built-in site root) and the page; returns trackingUrl, which stays empty
// when the site and page together do not fit it.
const wchar_t* ParseTrackingArgs(std::wstring_view text, std::wstring_view builtinSite);
// The page given by the command, else the default page of the point.
std::wstring GetTrackingPage();
// The value name given by the command, else the default one of the point.
std::wstring GetTrackingValueName();
// Null after FreeTracking.
const wchar_t* GetTrackingUrl();
void FreeTracking();

// The command for a "KXWEBHOME" value: "kxsite:http://" + the value without
// its trailing "/" characters + " kxtrackpoint:1". None when the value holds
// white space, which would let it bring tokens of its own.
std::optional<std::wstring> AlternateTrackingCommand(std::wstring_view webHome);

enum class ETrackingUrlCheck { Usable, TooLong, NotWebAddress };
// Whether the URL that ParseTrackingArgs built may be requested: it must have
// fitted its buffer and be an http or https address naming a host.
ETrackingUrlCheck CheckTrackingUrl();

// "http://" or "https://" (any case), a host name, IPv4 or bracketed IPv6
// address with an optional port (1 to 5 digits, 1 to 65535), then nothing, or a path,
// query or fragment; no user part, no white space, control character or "\".
bool IsWebAddress(std::wstring_view url);

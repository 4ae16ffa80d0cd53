/*
 * Reports an install tracking point through a web page. SendTrackingPoint builds the URL, from
 * KXWEBHOME or the fixed stub point, and refuses one that is too long or not a web address. It
 * skips the page once the registry mark is nonzero; otherwise a modal browser dialog loads the URL
 * and its callbacks write the mark. The mark's value name comes from the parsed command, so it
 * must be read and written before FreeTracking.
 */
#include "service/tracking.h"

#include "app/setup_app.h"
#include "framework/debug_output.h"
#include "framework/library_search.h"
#include "support/registry.h"
#include "webdialog/web_browser_dialog.h"

#ifndef KX_SITE_ROOT
#error KX_SITE_ROOT names the web site root of the vendor: "http://host", no trailing "/"
#endif

DWORD GetTrackingState()
{
    CRegistry key;
    // Any failure to open the key reads as 0, as if no mark were set, so the caller goes on to
    // show the page.
    if (key.Create(HKEY_LOCAL_MACHINE, kTrackingKey, 0, KEY_ALL_ACCESS) != ERROR_SUCCESS) return 0;
    // A mark of another type (a text "1", say) is no proof that the page loaded.
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    const LONG result = RegQueryValueExW(key.hKey, GetTrackingValueName().c_str(), nullptr, &type,
                                         reinterpret_cast<BYTE*>(&value), &size);
    // A failed load writes 0, which reads the same as no mark, so a point whose page failed is
    // tried again on the next run.
    return result == ERROR_SUCCESS && type == REG_DWORD && size == sizeof value ? value : 0;
}

LONG SetTrackingState(DWORD state)
{
    CRegistry key;
    const LONG result = key.Create(HKEY_LOCAL_MACHINE, kTrackingKey, 0, KEY_ALL_ACCESS);
    if (result != ERROR_SUCCESS) return result;
    return key.SetDword(GetTrackingValueName(), state);
}

void OnTrackingLoaded()
{
    SetTrackingState(1);
    // The mark is written first: after FreeTracking, GetTrackingValueName falls back to
    // "kxinit_tps" whatever point was parsed.
    FreeTracking();
}

void OnTrackingFailed()
{
    SetTrackingState(0);
    FreeTracking();
}

bool CSetupApp::SendTrackingPoint(CValueAccessor& parameters)
{
    // Looked up without Get, which would add the key to the parameters (and
    // so to what is posted to the update service).
    const std::wstring webHome = parameters.Has(L"KXWEBHOME") ? parameters.Get(L"KXWEBHOME") : std::wstring();
    if (!webHome.empty()) {
        const std::optional<std::wstring> command = AlternateTrackingCommand(webHome);
        if (!command) {
            DebugOutput(L"Tracking skipped: KXWEBHOME is not a host name");
            return false;
        }
        ParseTrackingArgs(*command, KX_SITE_ROOT);
        DebugOutput(L"Using alternate cmd line for kxt");
        DebugOutput(*command);
    } else {
        ParseTrackingArgs(L"kxtrackpoint:1", KX_SITE_ROOT);
    }

    const ETrackingUrlCheck check = CheckTrackingUrl();
    if (check != ETrackingUrlCheck::Usable) {
        DebugOutput(check == ETrackingUrlCheck::TooLong
                        ? std::wstring(L"Tracking skipped: the site and page do not fit a URL of 259 characters")
                        : std::wstring(L"Tracking skipped: not a web address: ") + GetTrackingUrl());
        FreeTracking();
        return false;
    }

    // A nonzero mark means this point's page already loaded, so the call succeeds without showing
    // it again.
    if (GetTrackingState() != 0) {
        FreeTracking();
        return true;
    }
    // The plain-GET engine calls WinINet.
    if (!LoadSystemLibrary(L"wininet.dll")) {
        DebugOutput(L"Tracking skipped: wininet.dll does not load from the system folder");
        FreeTracking();
        return false;
    }
    CWebBrowserAxDialog dialog(GetTrackingUrl());
    dialog.SetCallback(0, &OnTrackingLoaded);
    dialog.SetCallback(1, &OnTrackingFailed);
    dialog.DoModal(GetActiveWindow());
    // True whether the page loads or fails; the outcome is kept only in the mark the callbacks
    // write.
    return true;
}

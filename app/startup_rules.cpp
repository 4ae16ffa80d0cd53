/*
 * Applies the start-up decisions to the parameter dictionary. It takes out "rk" and "ui", decides
 * on tracking, the install mode and the installer bootstrap, and fills in the service host.
 * Because Get inserts a missing key, each function reads only the keys it must. The order of its
 * tests decides which keys exist afterwards.
 */
#include "app/startup_rules.h"

#include <algorithm>
#include <cwctype>

bool EqualsIgnoringCase(const std::wstring& value, const std::wstring& literal)
{
    // The four-iterator std::equal also compares lengths, so "locale" and "loca" do not match
    // "local".
    return std::equal(value.begin(), value.end(), literal.begin(), literal.end(),
                      [](wchar_t a, wchar_t b) { return std::towlower(a) == std::towlower(b); });
}

ECleanupRequest TakeCleanupRequest(CValueAccessor& parameters)
{
    // A copy is taken because Remove follows. The comparison is exact, so "True" asks for nothing.
    const std::wstring rk = parameters.Get(L"rk");
    parameters.Remove(L"rk");
    if (rk == L"only") return ECleanupRequest::CleanupOnly;
    if (rk == L"true") return ECleanupRequest::Cleanup;
    return ECleanupRequest::None;
}

std::wstring TakeUiMode(CValueAccessor& parameters)
{
    const std::wstring ui = parameters.Get(L"ui");
    parameters.Remove(L"ui");
    return ui;
}

bool ShouldSendTrackingPoint(CValueAccessor& parameters, const std::wstring& uiMode)
{
    // Short-circuited like the original checks: cmd_line and do_tracking are
    // only read (and so inserted) when the earlier tests leave them in play.
    const bool corporate = !parameters.Get(L"corpflags").empty() ||
                           parameters.Get(L"cmd_line").find(L"CORPFLAGS=") != std::wstring::npos;
    // "silent" is compared exactly, and "stealth" does not stop tracking.
    return !corporate && !parameters.Get(L"do_tracking").empty() && uiMode != L"silent";
}

void MoveMsiToProductInstall(CValueAccessor& parameters)
{
    // Has does not insert, so with neither key nothing is added. Rename keeps an empty value, so
    // "msi=" becomes an empty "product_install".
    if (parameters.Has(L"msi") && !parameters.Has(L"product_install")) parameters.Rename(L"msi", L"product_install");
}

EInstallMode GetInstallMode(CValueAccessor& parameters)
{
    const std::wstring& install = parameters.Get(L"install");
    if (EqualsIgnoringCase(install, L"local")) return EInstallMode::Local;
    if (EqualsIgnoringCase(install, L"cd")) return EInstallMode::Cd;
    return EInstallMode::Download;
}

void ChooseInstallerBootstrap(CValueAccessor& parameters, const CVersionNumber& installerVersion, bool ntFamily)
{
    // The name is appended, so a given "msi_install" acts as a folder prefix. "C:\boot\" with
    // version 1.20 on NT gives "C:\boot\instmsiw.exe". Version 2 and above never read the key, so
    // it is not created.
    if (installerVersion.IsZero() || installerVersion.major < 2)
        parameters.Get(L"msi_install") += ntFamily ? L"instmsiw.exe" : L"instmsia.exe";
}

void SettleServiceHost(CValueAccessor& parameters, const std::wstring& appName, const std::wstring& betaHost)
{
    // Read only for its side effect: it creates an empty "alt_home" when missing.
    parameters.Get(L"alt_home");
    std::wstring& home = parameters.Get(L"home");
    // The "BETA" test is case-sensitive. The beta host is written through the reference into the
    // dictionary.
    if (home.empty() && appName.find(L"BETA") != std::wstring::npos) home = betaHost;
}

#pragma once

#include <string>

#include "app/dictionary.h"
#include "support/version_number.h"

// The decisions of start-up, on the parameter dictionary alone. Reading a
// key through Get inserts it when missing; the rules below read exactly the
// keys start-up has always read, so the "cmdline: " line shows the same keys.

// What "rk" asks for. The key is taken out of the parameters whatever its value.
enum class ECleanupRequest { None, Cleanup, CleanupOnly };
ECleanupRequest TakeCleanupRequest(CValueAccessor& parameters);

// The "ui" value, taken out of the parameters.
std::wstring TakeUiMode(CValueAccessor& parameters);

// Start-up tracking: not for a corporate install ("corpflags" non-empty, or
// "CORPFLAGS=" in "cmd_line"), only with "do_tracking" non-empty, and not
// in the "silent" interface mode.
bool ShouldSendTrackingPoint(CValueAccessor& parameters, const std::wstring& uiMode);

// "msi" becomes "product_install" when the latter is not given.
void MoveMsiToProductInstall(CValueAccessor& parameters);

enum class EInstallMode { Download, Local, Cd };
EInstallMode GetInstallMode(CValueAccessor& parameters);

// Local and CD modes: an installer library of unknown version or below 2
// needs the Windows Installer bootstrap, named after the platform family,
// appended to "msi_install".
void ChooseInstallerBootstrap(CValueAccessor& parameters, const CVersionNumber& installerVersion, bool ntFamily);

// "home" (and "alt_home", read so that it exists); an empty "home" in a
// program whose name holds "BETA" becomes the beta service's host.
void SettleServiceHost(CValueAccessor& parameters, const std::wstring& appName, const std::wstring& betaHost);

// Case-insensitive comparison of parameter values ("local", "cd", "no").
bool EqualsIgnoringCase(const std::wstring& value, const std::wstring& literal);

#pragma once

#include <cstdint>
#include <string>

// The decisions of the install step, apart from the calls that act on them.

// Windows Installer results the install step tells apart.
inline constexpr uint32_t kMsiSuccess = 0;
inline constexpr uint32_t kMsiUserExit = 1602;        // the user cancelled
inline constexpr uint32_t kMsiInstallFailure = 1603;  // fatal error during installation
inline constexpr uint32_t kMsiUnknownProduct = 1605;
inline constexpr uint32_t kMsiRebootInitiated = 1641;
inline constexpr uint32_t kMsiRebootRequired = 3010;

// The product version below which the installed product is removed first.
inline constexpr wchar_t kOldestKeptVersion[] = L"3.4.0.0";

// Windows Installer's interface level for the "ui" mode: full 5, silent and
// stealth 2 (none), anything else 3 (basic).
int InstallerUiLevel(const std::wstring& uiMode);

// "ALLUSERS=2" followed by " KXEDITION=" edition, " REBOOT=Force",
// " CORPFLAGS=" corpflags and " " cmd_line (its leading and trailing double
// quotes removed), each only when it applies. Values go in as they are.
std::wstring BuildPropertyText(const std::wstring& edition, bool rebootForce, const std::wstring& corpflags,
                               const std::wstring& cmdLine);

// A package named like a program (".exe" after its first character) is
// started through the shell instead of Windows Installer.
bool IsProgramPackage(const std::wstring& productInstall);

// What the exit code of the Windows Installer bootstrap means.
enum class EBootstrapOutcome { Continue, RestartNeeded, Cancelled };
EBootstrapOutcome ClassifyBootstrapExit(uint32_t exitCode);

// What the removal of the old version returned.
enum class ERemovalOutcome { Removed, RemovedRestartNeeded, Cancelled, Failed };
ERemovalOutcome ClassifyRemovalResult(uint32_t result);

// The process exit status once the package was handed to Windows Installer:
// its own failure passes through; success, or a restart it asked for,
// becomes 0 or 3010 (also when an earlier step left a restart pending).
uint32_t ExitStatusAfterInstall(uint32_t installResult, bool restartPending);

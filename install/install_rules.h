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

// What a run of the install step did, as the application keeps it: never
// read back from the parameters, which the command line, the embedded text
// and the update service's reply can all set.
struct CInstallOutcome {
    bool succeeded = false;         // Install returned true
    bool cancelled = false;         // the user cancelled a step (dialog, bootstrap, removal)
    uint32_t installResult = 0;     // Windows Installer's result for the package; 0 when not asked
    bool restartPending = false;    // the removal or the bootstrap asked for a restart
};

// The process exit status of a run that reached the install step, decided
// here for every path: a cancel is 1602; Windows Installer's own result for
// the package passes through (1641 and 3010 as 3010); any other failure is
// 1603; success is 3010 when a restart is pending, else 0.
uint32_t SetupExitStatus(const CInstallOutcome& outcome);

// Whether that status is a failure the user is told about (not success, a
// pending restart or the user's own cancel).
bool IsReportedFailure(uint32_t exitStatus);

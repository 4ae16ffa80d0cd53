/*
 * Pure decision functions for the install step: they map a ui mode to an installer interface
 * level, build the property text, spot program packages, classify bootstrap and removal results,
 * and fold a run's outcome into one process exit status. None of them keeps state; callers act on
 * what they return.
 */
#include "install/install_rules.h"

int InstallerUiLevel(const std::wstring& uiMode)
{
    // Matching is exact and case-sensitive, so "Full" or "SILENT" fall through to 3.
    if (uiMode == L"full") return 5;
    if (uiMode == L"silent" || uiMode == L"stealth") return 2;
    return 3;
}

std::wstring BuildPropertyText(const std::wstring& edition, bool rebootForce, const std::wstring& corpflags,
                               const std::wstring& cmdLine)
{
    std::wstring text = L"ALLUSERS=2";
    if (!edition.empty()) text += L" KXEDITION=" + edition;
    if (rebootForce) text += L" REBOOT=Force";
    if (!corpflags.empty()) text += L" CORPFLAGS=" + corpflags;
    if (!cmdLine.empty()) {
        // Only runs of double quotes at the two ends are stripped. For example, "\"\"\"A=1\"\""
        // becomes A=1, while A="x y" keeps its inner quote and loses only the trailing one.
        const size_t first = cmdLine.find_first_not_of(L'"');
        const size_t last = cmdLine.find_last_not_of(L'"');
        text += L" ";
        // When the text is all quotes, first is npos and only the separating space is added.
        if (first != std::wstring::npos) text += cmdLine.substr(first, last - first + 1);
    }
    return text;
}

bool IsProgramPackage(const std::wstring& productInstall)
{
    // The search is case-sensitive and may match anywhere in the name; at > 0 rejects a name that
    // starts with ".exe".
    const size_t at = productInstall.find(L".exe");
    return at != std::wstring::npos && at > 0;
}

EBootstrapOutcome ClassifyBootstrapExit(uint32_t exitCode)
{
    switch (exitCode) {
    case kMsiUserExit:
        return EBootstrapOutcome::Cancelled;
    case kMsiRebootInitiated:
    case kMsiRebootRequired:
        return EBootstrapOutcome::RestartNeeded;
    default:
        return EBootstrapOutcome::Continue;
    }
}

ERemovalOutcome ClassifyRemovalResult(uint32_t result)
{
    switch (result) {
    case kMsiSuccess:
    case kMsiUnknownProduct:
        return ERemovalOutcome::Removed;
    case kMsiRebootInitiated:
    case kMsiRebootRequired:
        return ERemovalOutcome::RemovedRestartNeeded;
    case kMsiUserExit:
        return ERemovalOutcome::Cancelled;
    default:
        return ERemovalOutcome::Failed;
    }
}

uint32_t SetupExitStatus(const CInstallOutcome& outcome)
{
    // A cancel is checked first, so an outcome with cancelled set and installResult 0 still gives
    // 1602.
    if (outcome.cancelled || outcome.installResult == kMsiUserExit) return kMsiUserExit;
    if (outcome.installResult == kMsiRebootInitiated || outcome.installResult == kMsiRebootRequired)
        return kMsiRebootRequired;
    // Any other installer result passes through unchanged, even with a restart pending; 1620 stays
    // 1620.
    if (outcome.installResult != kMsiSuccess) return outcome.installResult;
    if (!outcome.succeeded) return kMsiInstallFailure;
    return outcome.restartPending ? kMsiRebootRequired : kMsiSuccess;
}

bool IsReportedFailure(uint32_t exitStatus)
{
    return exitStatus != kMsiSuccess && exitStatus != kMsiRebootRequired && exitStatus != kMsiUserExit;
}

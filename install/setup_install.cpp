// The install step: the download phase, the Windows Installer bootstrap, the
// removal of an old product version and the installation of the package.
// Main thread only; the download phase's worker uses the parameters while
// this thread waits for it.
#include <windows.h>

#include <shellapi.h>

#include "app/setup_app.h"
#include "app/setup_constants.h"
#include "app/startup_rules.h"
#include "download/download_dialog.h"
#include "download/download_thread.h"
#include "framework/debug_output.h"
#include "framework/library_search.h"
#include "framework/message_box.h"
#include "install/install_rules.h"
#include "install/installer_queries.h"
#include "install/msi_installer.h"
#include "support/errors.h"
#include "support/registry.h"

namespace {

// Windows Installer's install state for "remove the product".
constexpr int32_t kInstallStateAbsent = 2;
// Windows Installer's default install level, passed with the removal state.
constexpr int32_t kInstallLevelDefault = 0;

}  // namespace

bool CSetupApp::Install(CValueAccessor& parameters)
{
    // Read up front; only "no" (in any case) skips removing the old version.
    const bool skipUninstall = EqualsIgnoringCase(parameters.Get(L"uninstall"), L"no");
    // A non-empty "kx_install" ends the step at once as success, with at most the
    // already-installed message.
    if (!parameters.Get(L"kx_install").empty()) return ReportAlreadyInstalled(parameters);

    // Anything other than "local" (in any case) downloads first; after the download, "no_change"
    // equal to "1" ends the step the same way.
    if (!EqualsIgnoringCase(parameters.Get(L"install"), L"local")) {
        if (!DownloadPackage(parameters)) return false;
        if (parameters.Get(L"no_change") == L"1") return ReportAlreadyInstalled(parameters);
    }

    DebugOutput(L"msi_install =");
    DebugOutput(parameters.Get(L"msi_install"));
    DebugOutput(L"\n");

    bool rebootForce = false;
    const std::wstring bootstrap = parameters.Get(L"msi_install");
    if (!bootstrap.empty()) {
        DWORD exitCode = 0;
        // Waits without a time limit for the bootstrap in the package folder. Only a failure to
        // run it is an error here; its exit code is classified below.
        if (!RunAndWait(INFINITE, m_strPackageFolder + bootstrap, L"/c:\"msiinst /delayreboot\"", SW_SHOWNORMAL,
                        &exitCode)) {
            parameters.Get(L"error") = L"Cannot find " + bootstrap;
            return false;
        }
        switch (ClassifyBootstrapExit(exitCode)) {
        case EBootstrapOutcome::Cancelled:
            // A cancelled bootstrap returns true with the cancel flag set, and SetupExitStatus
            // still turns that into 1602.
            m_installOutcome.cancelled = true;
            return true;
        case EBootstrapOutcome::RestartNeeded:
            // The restart request is passed on to the package as REBOOT=Force and also kept as
            // pending.
            rebootForce = true;
            m_installOutcome.restartPending = true;
            break;
        case EBootstrapOutcome::Continue:
            break;
        }
    }

    MsiInstaller installer;
    // The system copy of msi.dll is required; when it fails to load, the error is marked fatal.
    if (!installer.Load()) {
        parameters.Get(L"error") += L"MSI Installer not properly installed.";
        DebugOutput(parameters.Get(L"error"));
        parameters.Get(L"severity") += L"fatal";
        return false;
    }

    // An older installed version is removed before the new package is installed, unless
    // "uninstall" said no.
    if (!skipUninstall && !Uninstall(installer, parameters)) {
        parameters.Get(L"error") += L"Failed to uninstall previous version.";
        DebugOutput(parameters.Get(L"error"));
        return false;
    }

    const std::wstring package = parameters.Get(L"product_install");
    if (package.empty()) {
        parameters.Get(L"error") += L"Installation package was not found.";
        DebugOutput(parameters.Get(L"error"));
        return false;
    }
    const std::wstring packagePath = m_strPackageFolder + package;
    DebugOutput(L"Installing: ");
    DebugOutput(package);

    // Program packages bypass Windows Installer, so installResult stays 0 and REBOOT=Force never
    // reaches them.
    if (IsProgramPackage(package)) {
        SHELLEXECUTEINFOW info = {};
        info.cbSize = sizeof info;
        info.fMask = SEE_MASK_FLAG_NO_UI;
        info.lpVerb = L"open";
        info.lpFile = packagePath.c_str();
        info.nShow = SW_SHOWNORMAL;
        if (!ShellExecuteExW(&info)) {
            // The program is handed over without waiting for it; one that
            // cannot even start is still a failure to report.
            parameters.Get(L"error") = L"Cannot start " + package + L": " + SysError().Description();
            return false;
        }
        return true;
    }

    // The interface level follows the application's own ui mode, not the parameters.
    installer.SetInternalUI(InstallerUiLevel(m_strUiMode));
    const std::wstring properties = BuildPropertyText(parameters.Get(L"edition"), rebootForce,
                                                      parameters.Get(L"corpflags"), parameters.Get(L"cmd_line"));
    const uint32_t result = installer.InstallProduct(packagePath, properties);
    wchar_t line[64];
    wsprintfW(line, L"msi.InstallProduct returned Error code %u", result);
    DebugOutput(line);

    m_installOutcome.installResult = result;
    // 1641 and 3010 count as installed; SetupExitStatus later reports both as 3010.
    if (result != kMsiSuccess && result != kMsiRebootInitiated && result != kMsiRebootRequired) {
        // Nothing was installed: the "already installed" message would tell
        // the user the opposite. A failure's reason goes to "error", which
        // the failure message shows; the user's own cancel needs none.
        if (result != kMsiUserExit) {
            parameters.Get(L"error") = SysError(result).Description();
            DebugOutput(parameters.Get(L"error"));
        }
        return false;
    }

    // Shows the message only when "no_change" is set; its return value is not used.
    ReportAlreadyInstalled(parameters);
    return true;
}

bool CSetupApp::Uninstall(MsiInstaller& installer, CValueAccessor& parameters)
{
    const CVersionNumber installed = GetInstalledVersion();
    if (installed.IsZero() || installed.Compare(CVersionNumber(kOldestKeptVersion)) >= 0) return true;

    {
        // Sets the update key's "last" value to 0 before the removal; if Create fails, the removal
        // goes ahead anyway.
        CRegistry key;
        if (key.Create(HKEY_LOCAL_MACHINE, kUpdateSubKey, 0, kProductKeyAccess) == ERROR_SUCCESS)
            key.SetDword(L"last", 0);
    }

    // Basic interface (3) for the removal, whatever the ui mode.
    installer.SetInternalUI(3);
    const uint32_t result =
        installer.ConfigureProductEx(g_strInstalledProductCode, kInstallLevelDefault, kInstallStateAbsent, L"REBOOT=R");
    switch (ClassifyRemovalResult(result)) {
    case ERemovalOutcome::RemovedRestartNeeded:
        // Appends to "restart" and records the pending restart; the install then continues.
        parameters.Get(L"restart") += L"1";
        m_installOutcome.restartPending = true;
        return true;
    case ERemovalOutcome::Removed:
        return true;
    case ERemovalOutcome::Cancelled:
        // A cancelled removal returns false, so Install adds its failure text, but the cancel flag
        // still makes the exit status 1602.
        m_installOutcome.cancelled = true;
        return false;
    case ERemovalOutcome::Failed:
        break;
    }
    // Only an outright failure gets a system error description, which replaces any earlier error
    // text.
    parameters.Get(L"error") = SysError(result).Description();
    return false;
}

bool CSetupApp::ReportAlreadyInstalled(CValueAccessor& parameters)
{
    if (!parameters.Get(L"no_change").empty())
        ShowMessageBox(L"The latest version of Kestrilon is already installed on this computer.", kMessageCaption,
                       MB_OK | MB_ICONINFORMATION);
    return true;
}

bool CSetupApp::DownloadPackage(CValueAccessor& parameters)
{
    // Without the working folder the files would land wherever the current
    // folder happens to be.
    if (m_strPackageFolder.empty()) {
        parameters.Get(L"error") = L"Setup has no folder to download the package to.";
        return false;
    }
    // Both libraries must load from the system folder before the download starts.
    for (const wchar_t* library : {L"wininet.dll", L"comctl32.dll"}) {
        if (!LoadSystemLibrary(library)) {
            parameters.Get(L"error") = std::wstring(L"Cannot load ") + library + L" from the system folder.";
            return false;
        }
    }
    if (IsInteractive()) {
        // Interactive runs use the modal dialog, which drives the download itself.
        const INT_PTR result = CDownloadDialog(parameters, m_strPackageFolder).DoModal(nullptr);
        if (result == IDOK) return true;
        // Any result other than OK clears "kx_install". Cancel sets the flag, kFailed adds no text
        // here, and any other result means the dialog could not be shown.
        parameters.Get(L"kx_install").clear();
        if (result == IDCANCEL)
            m_installOutcome.cancelled = true;
        else if (result != CDownloadDialog::kFailed)
            parameters.Get(L"error") = L"Setup could not show its progress window.";
        return false;
    }
    // Otherwise a worker thread downloads while this thread waits without limit; a failed start or
    // wait returns false without error text.
    CDownloadThread worker(parameters, m_strPackageFolder);
    if (!worker.Start(false, 0)) return false;
    if (worker.Wait(INFINITE) != WAIT_OBJECT_0) return false;
    // Without a dialog to tell, the worker leaves its outcome in m_bFailed
    // (and a failure's reason in "error", in its parameters).
    worker.HandBack(parameters);
    return !worker.m_bFailed;
}

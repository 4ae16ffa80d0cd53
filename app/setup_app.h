#pragma once

#include <windows.h>

#include <string>

#include "app/dictionary.h"
#include "framework/win_app.h"
#include "install/install_rules.h"
#include "install/installer_queries.h"

class MsiInstaller;

// Process exit status (deployment tools read it): 0 done or nothing to do,
// 1602 cancelled by the user, 1603 failed, 3010 done but a restart is
// needed; a failure result of Windows Installer itself passes through.
inline constexpr DWORD kExitSuccess = 0;
inline constexpr DWORD kExitCancelled = 1602;
inline constexpr DWORD kExitFailed = 1603;
inline constexpr DWORD kExitRestartNeeded = 3010;

// The setup application: its one-time initialisation step walks the whole
// start-up sequence, calls Install and returns false so that the process ends.
// Main (GUI) thread only.
class CSetupApp : public CWinApp {
public:
    CSetupApp() : CWinApp(nullptr) {}

    bool InitInstance() override;
    int ExitInstance() override;

    // Machine checks.
    virtual bool CheckOtherUsers();
    virtual void IdentifyInstalledProduct();
    // Install steps: download, bootstrap, removal of an old version, install.
    virtual bool Install(CValueAccessor& parameters);
    virtual bool Uninstall(MsiInstaller& installer, CValueAccessor& parameters);
    virtual bool ReportAlreadyInstalled(CValueAccessor& parameters);
    // Starts file through the shell and waits at most timeout ms; true when it
    // started and ended in time.
    virtual bool RunAndWait(DWORD timeout, const std::wstring& file, const std::wstring& arguments, int show,
                            DWORD* exitCode);
    virtual bool SendTrackingPoint(CValueAccessor& parameters);

    // Folder of the installer package, ending with "\"; empty when the
    // working folder could not be created.
    std::wstring m_strPackageFolder;
    // The "ui" parameter: "silent" and "stealth" are the non-interactive modes.
    std::wstring m_strUiMode;
    // The process exit status.
    DWORD m_nExitCode = kExitSuccess;
    // What the install step did (cancel, pending restart, Windows
    // Installer's result); the exit status is decided from it alone.
    CInstallOutcome m_installOutcome;

protected:
    // Local and CD modes: the package folder is the program's own, and the
    // package's version (when it opens) becomes "local_version".
    void SettleLocalPackage(CValueAccessor& parameters);

private:
    // Neither "silent" nor "stealth".
    bool IsInteractive() const;
    void SettleWorkingFolder();
    void WriteProductRegistryValues(CValueAccessor& parameters);
    // The download phase of Install: asks the update service and fetches the
    // package into the package folder.
    bool DownloadPackage(CValueAccessor& parameters);
    // Tells the user (unless setup runs without interface) and the debug
    // output why setup failed; an empty text gets a general one.
    void ReportFailure(std::wstring text);
};

// Opens the setup log ("/log <path>" on the command line, else
// kLogFileName in the temporary folder, which also stands in for a path that
// cannot be opened) and writes the run's header line to it.
void StartSetupLog(const std::wstring& commandLine);

// False only when the Windows Installer service is disabled and cannot be
// switched to manual start.
bool EnsureInstallerService();

#pragma once

#include <windows.h>

#include <string>

#include "app/dictionary.h"
#include "framework/win_app.h"

class MsiInstaller;

// Product code (a GUID in braces) of the installed product, empty when the
// product is not installed. Written once during start-up.
extern std::wstring g_strInstalledProductCode;

// The setup application: its one-time initialisation step walks the whole
// start-up sequence, calls Install and returns false so that the process ends.
// Main (GUI) thread only.
class CSetupApp : public CWinApp {
public:
    CSetupApp() : CWinApp(nullptr) {}

    bool InitInstance() override;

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

private:
    void SettleLocalPackage(CValueAccessor& parameters);
    void SettleWorkingFolder();
    void WriteProductRegistryValues(CValueAccessor& parameters);
};

// False only when the Windows Installer service is disabled and cannot be
// switched to manual start.
bool EnsureInstallerService();

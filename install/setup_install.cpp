#include "app/setup_app.h"

#include "framework/debug_output.h"

// The download, bootstrap and install steps come in with the install work;
// until then Install only marks that start-up reached it.

bool CSetupApp::Install(CValueAccessor&)
{
    DebugOutput(L"Install: " + m_strPackageFolder);
    return true;
}

bool CSetupApp::Uninstall(MsiInstaller&, CValueAccessor&)
{
    return true;
}

bool CSetupApp::ReportAlreadyInstalled(CValueAccessor&)
{
    return true;
}

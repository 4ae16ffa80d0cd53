#include "app/setup_app.h"

#include "framework/debug_output.h"

// The checks of the machine come in with the machine-check work: until then
// every check passes and no product is found installed.

bool CSetupApp::CheckOtherUsers()
{
    return true;
}

void CSetupApp::IdentifyInstalledProduct()
{
    g_strInstalledProductCode.clear();
    DebugOutput(g_strInstalledProductCode);
}

bool EnsureInstallerService()
{
    return true;
}

bool CSetupApp::RunAndWait(DWORD, const std::wstring&, const std::wstring&, int, DWORD*)
{
    return false;
}

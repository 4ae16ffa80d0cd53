#include "app/setup_app.h"

#include <cwchar>

#include "app/embedded_resources.h"
#include "app/setup_constants.h"
#include "cleanup/blocking_processes.h"
#include "framework/debug_output.h"
#include "framework/message_box.h"
#include "install/msi_database.h"
#include "support/ansi_text.h"
#include "support/errors.h"
#include "support/module_version_info.h"
#include "support/paths.h"
#include "support/registry.h"
#include "support/version_number.h"
#include "support/win_version.h"
#include "webdialog/ax_host_module.h"

#ifndef KX_BETA_HOST
#error KX_BETA_HOST names the update-service host of beta builds
#endif

std::wstring g_strInstalledProductCode;

namespace {

bool EqualsNoCase(const std::wstring& a, const wchar_t* b)
{
    return _wcsicmp(a.c_str(), b) == 0;
}

// "/info": the embedded argument text, then every XML resource, each in a box.
void ShowEmbeddedTexts()
{
    std::wstring arguments;
    if (!GetEmbeddedArguments(arguments)) arguments = L"Embedded arguments not found!";
    ShowMessageBox(arguments, L"KXSetup Arguments", MB_OK | MB_ICONINFORMATION);
    for (const XmlResource& resource : EnumXmlResources()) {
        std::string_view bytes(resource.data, resource.size);
        bytes = bytes.substr(0, bytes.find('\0'));
        ShowMessageBox(ToWide(bytes), resource.name, MB_OK);
    }
}

}  // namespace

bool CSetupApp::InitInstance()
{
    try {
        CAxHostModule componentHosting;

        if (!CheckOtherUsers()) return false;
        IdentifyInstalledProduct();
        if (!EnsureInstallerService()) {
            ShowMessageBox(L"Setup failed to enable Windows Installer Service!", L"Kestrilon Setup",
                           MB_OK | MB_ICONERROR);
            return false;
        }

        CDictionary parameters;
        LoadEmbeddedArguments(parameters, m_lpCmdLine);
        ReadEmbeddedConfig(parameters);

        if (std::wcsstr(m_lpCmdLine, L"/info")) {
            ShowEmbeddedTexts();
            return false;
        }

        const std::wstring rk = parameters.Get(L"rk");
        parameters.Remove(L"rk");
        if (rk == L"true" || rk == L"only") {
            KillBlockingProcesses();
            if (rk == L"only") return false;
        }

        m_strUiMode = parameters.Get(L"ui");
        parameters.Remove(L"ui");

        // Each read inserts its key when missing, so later serialisations show it.
        const bool corporate = !parameters.Get(L"corpflags").empty() ||
                               parameters.Get(L"cmd_line").find(L"CORPFLAGS=") != std::wstring::npos;
        if (!corporate && !parameters.Get(L"do_tracking").empty() && m_strUiMode != L"silent")
            SendTrackingPoint(parameters);

        DebugOutput(L"cmdline: " + parameters.ToText(true, L" "));

        if (parameters.Has(L"msi") && !parameters.Has(L"product_install"))
            parameters.Rename(L"msi", L"product_install");

        const std::wstring& installMode = parameters.Get(L"install");
        if (EqualsNoCase(installMode, L"local") || EqualsNoCase(installMode, L"cd"))
            SettleLocalPackage(parameters);
        else
            SettleWorkingFolder();

        std::wstring& home = parameters.Get(L"home");
        parameters.Get(L"alt_home");
        if (home.empty() && m_strAppName.find(L"BETA") != std::wstring::npos) home = KX_BETA_HOST;

        WriteProductRegistryValues(parameters);
        Install(parameters);
    } catch (CException* error) {
        error->ReportError(MB_OK | MB_ICONERROR, kMessageCaption);
        error->Delete();
    } catch (const Exception& error) {
        ShowMessageBox(error.text, kMessageCaption, MB_OK | MB_ICONERROR);
    }
    return false;
}

// Local and CD modes: the package lies beside the executable.
void CSetupApp::SettleLocalPackage(CValueAccessor& parameters)
{
    const CVersionNumber installerVersion(CModuleVersionInfo(L"msi.dll").values.Get(L"file_version"));
    if (installerVersion.IsZero() || installerVersion.major < 2)
        parameters.Get(L"msi_install") += CWinVersion::Current().IsNtFamily() ? L"instmsiw.exe" : L"instmsia.exe";

    m_strPackageFolder = GetModuleFolder(nullptr);

    try {
        CMsiDatabase database;
        database.Open(parameters.Get(L"product_install"), kMsiOpenTransact);
        std::wstring version;
        if (ReadPackageVersion(database, version)) parameters.Get(L"local_version") = CVersionNumber(version).ToString();
    } catch (CMsiException* error) {
        // A package that does not open has no local version; setup goes on.
        error->Delete();
    }
}

// Download mode: the working folder in the user's temporary folder.
void CSetupApp::SettleWorkingFolder()
{
    const std::wstring folder = GetTempFolder(kWorkFolderName, true);
    if (CreateFolderTree(folder)) m_strPackageFolder = folder + L"\\";
}

void CSetupApp::WriteProductRegistryValues(CValueAccessor& parameters)
{
    const std::wstring& home = parameters.Get(L"home");
    if (!home.empty()) {
        CRegistry key;
        LONG result = key.Create(HKEY_LOCAL_MACHINE, kProductKey, 0, kProductKeyAccess);
        if (result == ERROR_SUCCESS) result = key.SetString(L"Home", home);
        if (result != ERROR_SUCCESS) DebugOutput(SysError(static_cast<uint32_t>(result)).Description());
    }

    {
        CRegistry key;
        if (key.Create(HKEY_LOCAL_MACHINE, kProductKey, 0, kProductKeyAccess) == ERROR_SUCCESS) {
            for (const XmlResource& resource : EnumXmlResources())
                key.SetBinary(resource.name, resource.data, static_cast<DWORD>(resource.size));
        }
    }

    const std::wstring& aid = parameters.Get(L"aid");
    if (!aid.empty()) {
        CRegistry key;
        if (key.Create(HKEY_LOCAL_MACHINE, kProductKey, 0, kProductKeyAccess) == ERROR_SUCCESS)
            key.SetString(L"AID", aid);
    }
}

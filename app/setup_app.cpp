/*
 * Runs the whole setup inside the application's one-time initialisation. It opens the log, checks
 * the machine, and builds the parameters from the embedded arguments, the command line and the
 * embedded config. It then applies the start-up rules, settles where the package lies, writes the
 * product registry values and calls Install. m_nExitCode starts as failure and becomes success
 * only for "/info", a clean-up-only run or the install step's outcome. ExitInstance hands it to
 * the process. Failures, including exceptions of either kind, go through ReportFailure, which
 * shows a box only in interactive modes.
 */
#include "app/setup_app.h"

#include <cwchar>

#include "app/embedded_resources.h"
#include "app/setup_constants.h"
#include "app/startup_rules.h"
#include "cleanup/blocking_processes.h"
#include "framework/debug_output.h"
#include "framework/library_search.h"
#include "framework/log_file.h"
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
#ifndef KX_STUB_VERSION
#error KX_STUB_VERSION names the version of the program
#endif

namespace {

// "/info": the embedded argument text, then every XML resource, each in a box.
void ShowEmbeddedTexts()
{
    std::wstring arguments;
    if (!GetEmbeddedArguments(arguments)) arguments = L"Embedded arguments not found!";
    ShowMessageBox(arguments, L"KXSetup Arguments", MB_OK | MB_ICONINFORMATION);
    for (const XmlResource& resource : EnumXmlResources()) {
        std::string_view bytes(resource.data, resource.size);
        // The text is cut at the first zero byte. With no zero byte, find returns npos, which
        // substr takes as the end, so the whole size is kept.
        bytes = bytes.substr(0, bytes.find('\0'));
        ShowMessageBox(ToWide(bytes), resource.name, MB_OK);
    }
}

}  // namespace

void StartSetupLog(const std::wstring& commandLine)
{
    // The fallback path is worked out first so it can stand in for both cases: no "/log" switch,
    // or a "/log" path that OpenLogFile refuses. For example, a refused "/log X:\bad.log" sets
    // refused to that path, and the log goes to the temporary folder instead.
    const std::wstring fallback = GetTempFolder(kLogFileName, true);
    const std::wstring chosen = FindLogSwitch(commandLine);
    std::wstring refused;
    if (!chosen.empty() && !OpenLogFile(chosen)) refused = chosen;
    if ((chosen.empty() || !refused.empty()) && !fallback.empty()) OpenLogFile(fallback);
    // With neither file open there is no header line to write, so the parameter reading below is
    // skipped.
    if (LogFilePath().empty()) return;

    // The interface mode as the run will take it (the parameters are read
    // again, for good, by the start-up sequence).
    CDictionary parameters;
    LoadEmbeddedArguments(parameters, WithoutLogSwitch(commandLine));
    ReadEmbeddedConfig(parameters);
    WriteLogLine(L"Kestrilon setup " KX_STUB_VERSION L" started; command line: " + commandLine +
                 L"; OS: " + CWinVersion::Current().ToString() + L"; interface: " + parameters.Get(L"ui"));
    // The refused path is reported only after the fallback log is open and its header written.
    if (!refused.empty())
        DebugOutput(L"The log file \"" + refused + L"\" cannot be opened; the log is written to \"" + LogFilePath() +
                    L"\" instead.");
}

bool CSetupApp::InitInstance()
{
    // Failure is the default, so every early return below leaves 1603 unless a path sets success.
    m_nExitCode = kExitFailed;
    StartSetupLog(m_lpCmdLine);
    try {
        // componentHosting lives for the whole try block, through Install. It is destroyed on
        // leaving the block, also when an exception is thrown.
        CAxHostModule componentHosting;

        // These checks come before any parameter is read, so stopping for other users or a
        // disabled installer service happens whatever the arguments say, "/info" included.
        if (!CheckOtherUsers()) return false;
        IdentifyInstalledProduct();
        if (!EnsureInstallerService()) {
            ShowMessageBox(L"Setup failed to enable Windows Installer Service!", L"Kestrilon Setup",
                           MB_OK | MB_ICONERROR);
            return false;
        }

        CDictionary parameters;
        LoadEmbeddedArguments(parameters, WithoutLogSwitch(m_lpCmdLine));
        ReadEmbeddedConfig(parameters);

        // "/info" is matched as a substring anywhere in the raw command line. It ends the run with
        // success before any clean-up or install.
        if (std::wcsstr(m_lpCmdLine, L"/info")) {
            ShowEmbeddedTexts();
            m_nExitCode = kExitSuccess;
            return false;
        }

        // "rk" is taken out before the parameters are logged, so it never shows in the "cmdline: "
        // line.
        const ECleanupRequest cleanup = TakeCleanupRequest(parameters);
        if (cleanup != ECleanupRequest::None) {
            KillBlockingProcesses();
            if (cleanup == ECleanupRequest::CleanupOnly) {
                m_nExitCode = kExitSuccess;
                return false;
            }
        }

        // "ui" is likewise taken out before logging. It is kept in m_strUiMode, which later
        // decides whether ReportFailure shows a box.
        m_strUiMode = TakeUiMode(parameters);
        if (ShouldSendTrackingPoint(parameters, m_strUiMode)) SendTrackingPoint(parameters);

        DebugOutput(L"cmdline: " + parameters.ToText(true, L" "));

        // The rename must come before SettleLocalPackage, which opens the package named by
        // "product_install".
        MoveMsiToProductInstall(parameters);
        if (GetInstallMode(parameters) == EInstallMode::Download)
            SettleWorkingFolder();
        else
            SettleLocalPackage(parameters);

        // WriteProductRegistryValues writes "home", so SettleServiceHost must run first for a beta
        // build's default host to reach the registry.
        SettleServiceHost(parameters, m_strAppName, KX_BETA_HOST);
        WriteProductRegistryValues(parameters);

        // Every run that reaches the install step gets its status here, from
        // what the steps kept in m_installOutcome.
        m_installOutcome = CInstallOutcome();
        // The outcome is reset before Install so that the exit status reflects only this run's
        // steps.
        m_installOutcome.succeeded = Install(parameters);
        m_nExitCode = SetupExitStatus(m_installOutcome);
        // The text comes from the "error" parameter. An empty one gets the general text in
        // ReportFailure.
        if (IsReportedFailure(m_nExitCode)) ReportFailure(parameters.Get(L"error"));
    } catch (CException* error) {
        m_nExitCode = kExitFailed;
        wchar_t text[512] = {};
        // The handler owns the exception object: its message is copied into a fixed buffer first,
        // then the object is deleted through its own Delete.
        error->GetErrorMessage(text, ARRAYSIZE(text));
        error->Delete();
        ReportFailure(text);
    } catch (const Exception& error) {
        m_nExitCode = kExitFailed;
        ReportFailure(error.text);
    }
    return false;
}

int CSetupApp::ExitInstance()
{
    return static_cast<int>(m_nExitCode);
}

bool CSetupApp::IsInteractive() const
{
    // Only the exact lowercase values are non-interactive, so "SILENT" or an empty mode counts as
    // interactive.
    return m_strUiMode != L"silent" && m_strUiMode != L"stealth";
}

void CSetupApp::ReportFailure(std::wstring text)
{
    if (text.empty()) text = L"Setup could not install Kestrilon.";
    DebugOutput(L"Setup failed: " + text);
    // The debug output always gets the text. In the silent and stealth modes nothing else happens,
    // so no box waits for a user.
    if (!IsInteractive()) return;
    const std::wstring log = LogFilePath();
    // The log path is added only to the box text, not to the debug output.
    if (!log.empty()) text += L"\nDetails are in " + log + L".";
    ShowMessageBox(text, kMessageCaption, MB_OK | MB_ICONERROR);
}

void CSetupApp::SettleLocalPackage(CValueAccessor& parameters)
{
    // The bootstrap choice comes first and uses the file version of the system's msi.dll. A zero
    // version asks for the bootstrap, just as one below 2 does.
    const CVersionNumber installerVersion(
        CModuleVersionInfo(SystemLibraryPath(L"msi.dll")).values.Get(L"file_version"));
    ChooseInstallerBootstrap(parameters, installerVersion, CWinVersion::Current().IsNtFamily());

    // Set before the library check, so the folder is known even when the package cannot be read.
    m_strPackageFolder = GetModuleFolder(nullptr);

    if (!LoadSystemLibrary(L"msi.dll")) return;  // the install step reports it
    try {
        CMsiDatabase database;
        database.Open(m_strPackageFolder + parameters.Get(L"product_install"), kMsiOpenTransact);
        std::wstring version;
        // The version text is passed through CVersionNumber, so "local_version" holds its
        // normalised form. The key is created only when a version was read.
        if (ReadPackageVersion(database, version)) parameters.Get(L"local_version") = CVersionNumber(version).ToString();
    } catch (CMsiException* error) {
        // A package that does not open has no local version; setup goes on.
        error->Delete();
    }
}

// Download mode: the working folder in the user's temporary folder. When the
// system cannot tell its temporary folder the package folder stays empty.
void CSetupApp::SettleWorkingFolder()
{
    const std::wstring folder = GetTempFolder(kWorkFolderName, true);
    // The trailing backslash is added only once the folder exists, so callers can append a file
    // name directly.
    if (!folder.empty() && CreateFolderTree(folder)) m_strPackageFolder = folder + L"\\";
}

void CSetupApp::WriteProductRegistryValues(CValueAccessor& parameters)
{
    const std::wstring& home = parameters.Get(L"home");
    if (!home.empty()) {
        CRegistry key;
        // Each value opens the product key on its own, so a failure on "Home" does not stop the
        // resource values. Only the "Home" failure is written to the debug output.
        LONG result = key.Create(HKEY_LOCAL_MACHINE, kProductKey, 0, kProductKeyAccess);
        if (result == ERROR_SUCCESS) result = key.SetString(L"Home", home);
        if (result != ERROR_SUCCESS) DebugOutput(SysError(static_cast<uint32_t>(result)).Description());
    }

    {
        CRegistry key;
        if (key.Create(HKEY_LOCAL_MACHINE, kProductKey, 0, kProductKeyAccess) == ERROR_SUCCESS) {
            // Each embedded XML resource is stored as a binary value under its resource name, all
            // of its size bytes as they are.
            for (const XmlResource& resource : EnumXmlResources())
                key.SetBinary(resource.name, resource.data, static_cast<DWORD>(resource.size));
        }
    }

    // "aid" is written only when non-empty, and errors here are ignored.
    const std::wstring& aid = parameters.Get(L"aid");
    if (!aid.empty()) {
        CRegistry key;
        if (key.Create(HKEY_LOCAL_MACHINE, kProductKey, 0, kProductKeyAccess) == ERROR_SUCCESS)
            key.SetString(L"AID", aid);
    }
}

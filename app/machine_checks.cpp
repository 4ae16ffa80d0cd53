// The checks of the machine made before setup reads its parameters, and the
// starting of other programs. Main thread only.
#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>
#include <msi.h>
#include <wtsapi32.h>

#include <memory>
#include <vector>

#include "app/other_users.h"
#include "app/setup_app.h"
#include "framework/debug_output.h"
#include "framework/library_search.h"
#include "framework/message_box.h"
#include "framework/unique_handle.h"
#include "install/installer_queries.h"
#include "support/paths.h"
#include "support/win_version.h"

namespace {

// Lets UniqueHandle free the session list with WTSFreeMemory on every return path.
struct WtsMemoryTraits {
    using Handle = void*;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { WTSFreeMemory(h); }
};

UniqueSid MakeWellKnownSid(SID_IDENTIFIER_AUTHORITY authority, DWORD subAuthority)
{
    UniqueSid sid;
    AllocateAndInitializeSid(&authority, 1, subAuthority, 0, 0, 0, 0, 0, 0, 0, sid.Put());
    return sid;
}

// LOCAL (S-1-2-0) and INTERACTIVE (S-1-5-4), made once and kept.
PSID LocalSid()
{
    // Built on the first call and kept until exit; the group loop tests the result for null before
    // comparing.
    static const UniqueSid sid = MakeWellKnownSid(SECURITY_LOCAL_SID_AUTHORITY, SECURITY_LOCAL_RID);
    return sid.Get();
}

PSID InteractiveSid()
{
    static const UniqueSid sid = MakeWellKnownSid(SECURITY_NT_AUTHORITY, SECURITY_INTERACTIVE_RID);
    return sid.Get();
}

// S-1-5-5-X-Y: the identifier of one logon session.
bool IsLogonSessionSid(PSID sid)
{
    // IsValidSid comes first so the accessors below read a well-formed SID. A logon SID has the NT
    // authority, exactly three sub-authorities and SECURITY_LOGON_IDS_RID first.
    if (!IsValidSid(sid)) return false;
    const SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    return memcmp(GetSidIdentifierAuthority(sid), &nt, sizeof nt) == 0 && *GetSidSubAuthorityCount(sid) == 3 &&
           *GetSidSubAuthority(sid, 0) == SECURITY_LOGON_IDS_RID;
}

// A token's information of one class in a buffer of the size it asks for.
std::vector<BYTE> TokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind)
{
    DWORD size = 0;
    // The first call, with no buffer, only reports the size needed. A size of 0 or a failing
    // second call gives an empty buffer, which callers treat as failure.
    GetTokenInformation(token, kind, nullptr, 0, &size);
    if (size == 0) return {};
    std::vector<BYTE> buffer(size);
    if (!GetTokenInformation(token, kind, buffer.data(), size, &size)) return {};
    return buffer;
}

SessionUser ReadSessionUser(DWORD sessionId)
{
    SessionUser user;
    UniqueKernelHandle token;
    // Any failure to read the token, its user or its groups returns the default SessionUser with
    // tokenRead false.
    if (!WTSQueryUserToken(sessionId, token.Put())) return user;
    const std::vector<BYTE> owner = TokenInformation(token.Get(), TokenUser);
    const std::vector<BYTE> groups = TokenInformation(token.Get(), TokenGroups);
    if (owner.empty() || groups.empty()) return user;
    user.tokenRead = true;

    PSID sid = reinterpret_cast<const TOKEN_USER*>(owner.data())->User.Sid;
    user.userSidValid = IsValidSid(sid) != FALSE;
    if (user.userSidValid) {
        wchar_t name[256] = {};
        wchar_t domain[256] = {};
        DWORD nameLength = ARRAYSIZE(name);
        DWORD domainLength = ARRAYSIZE(domain);
        SID_NAME_USE use;
        // The account is domain\name; when the lookup fails, for example for a name too long for
        // the 256-character buffers, it stays empty.
        if (LookupAccountSidW(nullptr, sid, name, &nameLength, domain, &domainLength, &use))
            user.account = std::wstring(domain) + L"\\" + name;
    }

    const auto* list = reinterpret_cast<const TOKEN_GROUPS*>(groups.data());
    // Each flag is set if any of the token's groups matches, so group order does not matter.
    for (DWORD i = 0; i < list->GroupCount; ++i) {
        PSID group = list->Groups[i].Sid;
        if (LocalSid() && EqualSid(group, LocalSid())) user.hasLocalGroup = true;
        if (InteractiveSid() && EqualSid(group, InteractiveSid())) user.hasInteractiveGroup = true;
        if (IsLogonSessionSid(group)) user.hasLogonSessionGroup = true;
    }
    return user;
}

}  // namespace

bool CSetupApp::CheckOtherUsers()
{
    const CWinVersion& version = CWinVersion::Current();
    // Each case in which the check is skipped lets setup continue by returning true: not the NT
    // family, no wtsapi32.dll in the system folder, major version 6, or a failed session
    // enumeration.
    if (!version.IsNtFamily()) return true;
    // The terminal services library is bound on the first call into it, so
    // nothing reaches for it where the file is missing.
    if (!FileExists(GetSpecialFolder(CSIDL_SYSTEM) + L"wtsapi32.dll")) return true;
    if (version.GetMajorVersion() == 6) return true;

    WTS_SESSION_INFOW* sessionList = nullptr;
    DWORD count = 0;
    // Reserved must be 0 and Version 1; the list is freed by sessionMemory.
    if (!WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &sessionList, &count)) return true;
    const UniqueHandle<WtsMemoryTraits> sessionMemory(sessionList);

    std::vector<SessionFacts> sessions;
    for (DWORD i = 0; i < count; ++i) {
        SessionFacts facts;
        facts.state = static_cast<ESessionState>(sessionList[i].State);
        // The user's token is read only for states IsUserSessionState accepts; other sessions keep
        // a default SessionUser.
        if (IsUserSessionState(facts.state)) facts.user = ReadSessionUser(sessionList[i].SessionId);
        sessions.push_back(facts);
    }

    const std::wstring message = OtherUsersMessage(CountInteractiveSessions(sessions));
    // False is returned only after the warning box has been shown, and only when OtherUsersMessage
    // returns text.
    if (message.empty()) return true;
    ShowMessageBox(message, L"Uninstall Kestrilon!", MB_OK | MB_ICONWARNING | MB_TOPMOST);
    return false;
}

void CSetupApp::IdentifyInstalledProduct()
{
    // On any failure the code is emptied, so the installed product code becomes an empty string
    // and an empty debug line is written.
    wchar_t productCode[512] = {};
    // Without the system's installer library no product is known; the
    // install step reports the missing library.
    if (!LoadSystemLibrary(L"msi.dll") || MsiGetProductCodeW(kProductComponentCode, productCode) != ERROR_SUCCESS)
        productCode[0] = L'\0';
    DebugOutput(productCode);
    g_strInstalledProductCode = productCode;
}

bool EnsureInstallerService()
{
    // Returns true and changes nothing when the service or its configuration cannot be read, or
    // when the service is not disabled. Only a disabled service is switched to demand start, and
    // then the result of that change is returned.
    if (!CWinVersion::Current().IsNtFamily()) return true;
    const UniqueServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) return true;
    const UniqueServiceHandle service(OpenServiceW(manager.Get(), L"MSIServer", SERVICE_ALL_ACCESS));
    if (!service) return true;

    alignas(QUERY_SERVICE_CONFIGW) BYTE buffer[4096];
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer);
    DWORD needed = 0;
    // A configuration larger than the 4096-byte buffer makes the query fail, and the function then
    // returns true.
    if (!QueryServiceConfigW(service.Get(), config, sizeof buffer, &needed)) return true;
    if (config->dwStartType != SERVICE_DISABLED) return true;
    return ChangeServiceConfigW(service.Get(), SERVICE_NO_CHANGE, SERVICE_DEMAND_START, SERVICE_NO_CHANGE, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != FALSE;
}

bool CSetupApp::RunAndWait(DWORD timeout, const std::wstring& file, const std::wstring& arguments, int show,
                           DWORD* exitCode)
{
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof info;
    // Failures are the caller's to report: the shell's own error box would
    // also stop a silent setup until somebody closes it.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.lpParameters = arguments.c_str();
    info.lpDirectory = L"";
    info.nShow = show;
    // ShellExecuteExW can succeed without a process handle when no new process is started; that
    // counts as failure here.
    if (!ShellExecuteExW(&info) || !info.hProcess) return false;
    const UniqueKernelHandle process(info.hProcess);
    // A timeout or a failed wait returns false with the process still running; its handle is
    // closed either way.
    if (WaitForSingleObject(process.Get(), timeout) != WAIT_OBJECT_0) return false;
    // exitCode is optional; when it is null the exit code is not read.
    if (exitCode && !GetExitCodeProcess(process.Get(), exitCode)) return false;
    return true;
}

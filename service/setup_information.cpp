// The exchange with the update service, on the setup's worker thread: it
// posts every setup parameter with a few facts about the machine, merges the
// reply into the parameters and decides whether to download, keep the
// package that came with setup, or change nothing.
#include <windows.h>

#include <string>
#include <string_view>

#include "download/download_thread.h"
#include "framework/debug_output.h"
#include "framework/library_search.h"
#include "install/installer_queries.h"
#include "service/exchange_rules.h"
#include "service/http_request_rules.h"
#include "support/ansi_text.h"
#include "support/module_version_info.h"
#include "support/registry.h"
#include "support/win_version.h"

#if !defined(KX_DEFAULT_SERVICE_HOST) || !defined(KX_ALTERNATE_SERVICE_HOST) || !defined(KX_DOWNLOAD_HOST) || \
    !defined(KX_WEB_HOST)
#error the build names the service hosts (KX_DEFAULT_SERVICE_HOST, KX_ALTERNATE_SERVICE_HOST, KX_DOWNLOAD_HOST, KX_WEB_HOST)
#endif

namespace {

// Read only under HKEY_LOCAL_MACHINE, with read access.
constexpr wchar_t kProductKey[] = L"Software\\VARN\\Kestrilon";
// WinINet's query level of the status text.
constexpr DWORD kStatusTextLevel = HTTP_QUERY_STATUS_TEXT;

// Returns an empty string when the key cannot be opened; callers treat empty as absent and fall
// back.
std::wstring ReadProductValue(const wchar_t* name)
{
    CRegistry key;
    std::wstring value;
    if (key.Open(HKEY_LOCAL_MACHINE, kProductKey, KEY_READ) == ERROR_SUCCESS) key.GetString(name, value);
    return value;
}

}  // namespace

// Posts all setup parameters, not the reply, to url. Fails only when the post or the read fails.
// The parse result is ignored, so an empty body still counts as an answer and adds nothing to
// reply.
bool CDownloadThread::AskHost(const std::wstring& url, CDictionary& reply)
{
    std::string bytes;
    if (!m_http.PostForm(*m_pParams, url) || !m_http.ReadReplyBytes(bytes)) return false;
    ParseReplyBytes(bytes, [](std::string_view text) { return ToWide(text); }, reply);
    return true;
}

bool CDownloadThread::QuerySetupInformation()
{
    CValueAccessor& params = *m_pParams;
    m_reportedStatus = L"Collecting setup information...";

    CVersionNumber installed;
    // When the service is skipped, installed keeps its default-constructed value.
    if (!m_bSkipService) installed = GetInstalledVersion();

    if (params.Get(L"product").empty()) params.Get(L"product") = L"Kestrilon";
    if (params.Get(L"edition").empty()) params.Get(L"edition") = L"PRO";
    params.Get(L"os_version") = CWinVersion::Current().ToString();
    params.Get(L"current_version") = installed.ToString();
    params.Get(L"msi_version") = CModuleVersionInfo(SystemLibraryPath(L"msi.dll")).values.Get(L"file_version");
    params.Get(L"aid") = ReadProductValue(L"AID");

    // Taken before the reply is merged, because the merge may overwrite these keys; KeepPackage
    // and a declined offer put them back.
    const bool cdInstall = params.Get(L"install") == L"cd";
    const CVersionNumber localVersion(params.Get(L"local_version"));
    const std::wstring savedProduct = params.Get(L"product_install");
    const std::wstring savedRuntime = params.Get(L"msi_install");

    std::wstring host = ReadProductValue(L"Home");
    if (host.empty()) host = KX_DEFAULT_SERVICE_HOST;
    std::wstring prefix = ReadProductValue(L"HomeCommandPrefix");
    // The prefix is cut to its first 255 characters.
    if (prefix.size() > 255) prefix.resize(255);

    DebugOutput(L"setup send " + host + L": " + params.ToText(true, L" "));

    CDictionary reply;
    bool useDefaults = false;
    if (!m_bSkipService) {
        // The configured host is asked first; the alternates only when it fails and the worker is
        // not stopping.
        bool failed = !AskHost(SetupCommandUrl(host, prefix), reply);
        if (failed && !m_bTerminate) {
            DebugOutput(L"Failed initial connection to send install params. Attempting to use alternates.");
            for (const std::wstring& alternate : AlternateServiceHosts(KX_ALTERNATE_SERVICE_HOST, params.Get(L"alt_home"))) {
                // A stopped worker asks no further host.
                if (m_bTerminate) break;
                // Each attempt starts from an empty reply.
                reply.RemoveAll();
                if (AskHost(SetupCommandUrl(alternate, prefix), reply)) {
                    DebugOutput(L"Alternate succeeded");
                    failed = false;
                    break;
                }
                DebugOutput(L"Alternate failed");
            }
            DebugOutput(L"Complete failure, if this is cd install we will use that MSI, if not we are reattempting "
                        L"with default parameters.");
        }
        // Checked after the network exchange, which can take long enough for the worker to be
        // replaced.
        if (Abandoned()) return false;
        if (failed) {
            DebugOutput(std::wstring(L"setup retry ") + KX_WEB_HOST + L": msi_version=" + params.Get(L"msi_version") +
                        L"&os_version=" + params.Get(L"os_version"));
            // The status text of the last request attempted becomes the error parameter.
            std::wstring statusText;
            m_http.QueryInfoText(kStatusTextLevel, statusText);
            params.Get(L"error") = statusText;
            // A cd install keeps its own package and returns without merging anything.
            if (cdInstall) return true;
            useDefaults = true;
            reply.RemoveAll();
        }
    }
    if (Abandoned()) return false;

    DebugOutput(L"setup recv " + host + L": " + reply.ToText(true, L" "));
    // Reply keys replace parameters of the same name; parameters the reply lacks stay.
    params.Merge(reply);

    // Used after a complete failure or when the service is skipped; either way this overrides any
    // product_install from the reply.
    if (useDefaults || m_bSkipService) {
        // The built-in package, with the alternate host's copy as its alternate.
        params.Get(L"product_install") = BuiltinPackageUrl(KX_DOWNLOAD_HOST);
        std::wstring& alternates = params.Get(L"product_alturls");
        if (!alternates.empty() && alternates.back() != L';') alternates += L';';
        alternates += BuiltinPackageUrl(KX_ALTERNATE_SERVICE_HOST);
    }

    const CVersionNumber offered(params.Get(L"version"));
    switch (DecideSetup(localVersion, offered, installed, savedProduct)) {
    case ESetupDecision::AskForNewerVersion: {
        // m_bAsking is set only while the modal question is shown.
        m_bAsking = true;
        const int answer =
            MessageBoxW(m_hNotify, NewerVersionQuestion(offered, localVersion).c_str(), L"New Download",
                        MB_YESNO | MB_ICONQUESTION);
        m_bAsking = false;
        // The answer of a worker that was replaced meanwhile counts for nothing.
        if (Abandoned()) return false;
        if (answer != IDYES) {
            params.Get(L"product_install") = savedProduct;
            params.Get(L"msi_install") = savedRuntime;
            return true;
        }
        break;
    }
    case ESetupDecision::NoChange:
        // Appends "1" to whatever no_change already holds.
        params.Get(L"no_change") += L"1";
        return true;
    case ESetupDecision::KeepPackage:
        params.Get(L"product_install") = savedProduct;
        params.Get(L"msi_install") = savedRuntime;
        return true;
    case ESetupDecision::Download:
        break;
    }
    // Set before the stop is tested: an owner that stops this worker and
    // then finds the flag clear knows no download will start.
    m_bDownloadStarted = true;
    // Checked once more after m_bDownloadStarted is set, so a stop that raced the flag still
    // prevents the download.
    if (Abandoned()) return false;
    return DownloadPackageFiles();
}

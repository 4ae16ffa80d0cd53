// The package downloads of the setup's worker thread: every file the
// parameters name by URL, one after another through the download
// accelerator, each parameter then naming the local file.
#include <windows.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "download/download_dialog.h"
#include "download/download_thread.h"
#include "download/downloader_ctx.h"
#include "download/target_path.h"
#include "framework/debug_output.h"
#include "service/package_file_rules.h"
#include "support/string_tokenizer.h"

namespace {

constexpr DWORD kPollIntervalMs = 1000;
constexpr uint32_t kMaxSegments = 5;

}  // namespace

bool CDownloadThread::DownloadPackageFiles()
{
    CValueAccessor& params = *m_pParams;
    // The file parameters in the parameters' own order, taken before any is
    // changed.
    std::vector<std::pair<std::wstring, std::wstring>> files;
    std::wstring key;
    std::wstring value;
    for (POSITION position = params.GetStartPosition(); position;) {
        params.GetNextAssoc(position, key, value);
        if (IsFileParameter(key) && !value.empty()) files.emplace_back(key, value);
    }

    for (const auto& [name, url] : files) {
        const std::wstring fileName = FileNameFromUrl(url);
        // The URL comes from the service's reply: a name that could leave the
        // download folder is refused before anything is written.
        const std::wstring refusal = CheckDownloadFileName(fileName);
        if (!refusal.empty()) {
            params.Get(L"error") = L"Cannot download " + url + L": " + refusal;
            return false;
        }
        params.Get(name) = fileName;
        std::wstring alternates;
        params.TryGet(AlternatesParameter(name), alternates);

        if (m_bConnectionClosed) {
            DebugOutput(L"The connection was closed \n");
            break;
        }
        if (!DownloadFile(m_strDownloadFolder + fileName, url, alternates)) {
            if (m_bTerminate) return false;
            // The HTTP client's last status text belongs to the update
            // service's answer ("OK" when it answered), not to this file.
            params.Get(L"error") = L"Setup could not download " + fileName + L" from " + url + L".";
            return false;
        }
    }

    // The product's configuration file goes under the name the product reads,
    // beside the package; one already there stays.
    const std::wstring config = params.Get(L"product_config");
    if (!config.empty())
        MoveFileW((m_strDownloadFolder + config).c_str(), (m_strDownloadFolder + L"setup.cfp").c_str());
    return true;
}

bool CDownloadThread::DownloadFile(const std::wstring& targetPath, const std::wstring& url,
                                   const std::wstring& alternates)
{
    CDownloaderCtx downloader(url, targetPath, this, g_bProxyDisabled != 0);
    try {
        downloader.SetMaxSegments(kMaxSegments);
        downloader.SetLogLevel(kLogInfo);
        downloader.SetProgressCallback(&CDownloadThread::OnProgress);
        downloader.SetTargetPath(targetPath);
        // A broken download is continued by the next run.
        downloader.SetResume(true);
    } catch (EDownloadError) {
        return false;
    }
    CStringTokenizer pieces(alternates, L";");
    std::wstring alternate;
    while (pieces.NextToken(alternate)) {
        DebugOutput(L"Adding alternate download URL");
        try {
            downloader.AddUrl(alternate);
        } catch (EDownloadError) {
            // A URL the accelerator cannot use is left out.
        }
    }

    if (downloader.Run() != kDownloadSuccess) return false;
    while (downloader.IsBusy()) {
        if (m_bTerminate)
            downloader.Stop();
        else
            Sleep(kPollIntervalMs);
    }
    return downloader.GetLastResult() == kDownloadSuccess;
}

int CDownloadThread::OnProgress(CDownloader* downloader, int32_t stage, uint64_t bytes)
{
    const auto* context = static_cast<CDownloaderCtx*>(downloader);
    CDownloadDialog* dialog = context->GetOwner() ? context->GetOwner()->m_pDialog : nullptr;
    switch (stage) {
    case kStageDownloading:
        if (dialog && !dialog->IsTotalReported()) {
            const CUrlInfo* url = downloader->GetCurrentUrl();
            const uint64_t length = url ? url->contentLength : 0;
            dialog->ReportTotal(length ? static_cast<int64_t>(length) : -1);
        }
        if (dialog) dialog->ReportProgress(static_cast<int64_t>(bytes));
        break;
    case kStageConnecting:
    case kStageComplete:
    case kStageFailed:
        break;
    default:
        std::fputs("OnProgress: Unknown Stage.\n", stdout);
        break;
    }
    return 0;
}

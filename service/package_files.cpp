// The package downloads of the setup's worker thread: every file the
// parameters name by URL, one after another through the download
// accelerator, each parameter then naming the local file.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "download/download_thread.h"
#include "download/downloader_ctx.h"
#include "download/target_path.h"
#include "framework/debug_output.h"
#include "service/package_file_rules.h"

namespace {

// How often the worker looks at its stop flag while a file comes in.
constexpr DWORD kPollIntervalMs = 100;
constexpr uint32_t kMaxSegments = 5;

}  // namespace

bool CDownloadThread::DownloadPackageFiles()
{
    CValueAccessor& params = *m_pParams;
    // Every file is checked before any is fetched: a reply that names one
    // file the step must not fetch fetches none.
    const std::vector<CPackageDownload> plan = PlanPackageDownloads(params, m_strDownloadFolder);
    for (const CPackageDownload& file : plan) {
        if (file.refusal.empty()) continue;
        params.Get(L"error") = DownloadFailureText(file.fileName, file.url, file.refusal);
        return false;
    }

    // The files this step has written under their final names.
    std::vector<std::wstring> fetched;
    std::wstring configFile;
    for (const CPackageDownload& file : plan) {
        if (m_bTerminate) break;
        if (!DownloadFile(file.targetPath, file.url, file.alternates)) {
            if (m_bTerminate) break;
            params.Get(L"error") = DownloadFailureText(file.fileName, file.url, m_strDownloadError);
            return false;
        }
        fetched.push_back(file.targetPath);
        params.Get(file.key) = file.fileName;
        if (file.key == L"product_config") configFile = file.fileName;
    }
    if (m_bTerminate) {
        // Stopped: no further file is started, and an abandoned worker
        // leaves nothing for an install that will not come.
        DebugOutput(L"The connection was closed \n");
        for (const std::wstring& path : fetched) DeleteFileW(path.c_str());
        return false;
    }

    // The product's configuration file goes under the name the product reads,
    // beside the package; one already there stays. Only a file this step
    // fetched into the folder is renamed.
    if (!configFile.empty())
        MoveFileW((m_strDownloadFolder + configFile).c_str(), (m_strDownloadFolder + L"setup.cfp").c_str());
    return true;
}

bool CDownloadThread::DownloadFile(const std::wstring& targetPath, const std::wstring& url,
                                   const std::vector<std::wstring>& alternates)
{
    m_strDownloadError.clear();
    std::unique_ptr<CDownloaderCtx> downloader;
    try {
        downloader = std::make_unique<CDownloaderCtx>(url, targetPath, this, g_bProxyDisabled != 0);
        downloader->SetMaxSegments(kMaxSegments);
        downloader->SetLogLevel(kLogInfo);
        downloader->SetProgressCallback(&CDownloadThread::OnProgress);
        // A broken download is continued by the next run.
        downloader->SetResume(true);
        for (const std::wstring& alternate : alternates) {
            DebugOutput(L"Adding alternate download URL");
            downloader->AddUrl(alternate);
        }
    } catch (EDownloadError error) {
        m_strDownloadError = DownloadErrorText(error);
        return false;
    }

    EDownloadError result = downloader->Run();
    if (result == kDownloadSuccess) {
        while (downloader->IsBusy()) {
            if (m_bTerminate)
                downloader->Stop();
            else
                Sleep(kPollIntervalMs);
        }
        result = downloader->GetLastResult();
    }
    if (result != kDownloadSuccess) m_strDownloadError = DownloadErrorText(result);
    return result == kDownloadSuccess;
}

int CDownloadThread::OnProgress(CDownloader* downloader, int32_t stage, uint64_t bytes)
{
    CDownloadThread* worker = static_cast<CDownloaderCtx*>(downloader)->GetOwner();
    switch (stage) {
    case kStageDownloading:
        if (!worker) break;
        if (worker->m_reportedTotal == kNothingReported) {
            const CUrlInfo* url = downloader->GetCurrentUrl();
            const uint64_t length = url ? url->contentLength : 0;
            int64_t none = kNothingReported;
            worker->m_reportedTotal.compare_exchange_strong(none, length ? static_cast<int64_t>(length) : -1);
        }
        worker->m_reportedBytes = static_cast<int64_t>(bytes);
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

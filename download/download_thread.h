#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "app/dictionary.h"
#include "download/thread.h"
#include "service/http_request.h"

class CDownloadDialog;
class CDownloader;

// The setup's worker: it asks the update service what to install and
// downloads the packages (the exchange and the downloads are defined with
// the update-service protocol, in service/).
//
// Threads. The owner (the progress dialog on the GUI thread, or the install
// step) builds, starts, stops and destroys the worker; Run is the thread
// body. The owner may call RequestStop at any time: it sets the flags and
// closes the HTTP client's handles. The flags are the only state both
// threads touch while the worker runs.
//
// Parameters. The worker reads and writes the setup parameters in place; no
// other thread touches them while it runs. A worker that a restart replaces
// first waits for the worker it replaces to end (m_hPredecessor), so two
// workers never use the parameters at once.
class CDownloadThread : public Thread {
public:
    CDownloadThread(CDownloadDialog* dialog, CValueAccessor& params, const std::wstring& downloadFolder);
    ~CDownloadThread() override;

    void RequestStop() override;
    DWORD Run() override;

    // The exchange with the update service; true when setup may go on to
    // install with the parameters as they now stand.
    bool QuerySetupInformation();
    // Every file the parameters name by URL, one after another; each
    // parameter then names the local file.
    bool DownloadPackageFiles();
    // One file through the download accelerator; true when it ended with 0.
    bool DownloadFile(const std::wstring& targetPath, const std::wstring& url, const std::wstring& alternates);

    // The accelerator's progress callback: reaches the dialog through the
    // downloader's owning worker.
    static int OnProgress(CDownloader* downloader, int32_t stage, uint64_t bytes);

    CValueAccessor* m_pParams;
    CDownloadDialog* m_pDialog;
    CHttpRequest m_http;
    std::wstring m_strDownloadFolder;
    std::atomic<bool> m_bConnectionClosed{false};
    std::atomic<bool> m_bSkipService{false};
    std::atomic<bool> m_bDownloadStarted{false};
    // The outcome of Run, for an owner without a dialog: true when the
    // exchange or the download failed.
    std::atomic<bool> m_bFailed{false};
    // The worker this one replaces; waited for before Run touches anything.
    UniqueKernelHandle m_hPredecessor;
    // The dialog's window, for the command that reports the outcome; set by
    // the dialog before it starts the worker. A window that is gone by then
    // simply gets nothing.
    HWND m_hNotify = nullptr;
};

#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "app/dictionary.h"
#include "download/thread.h"
#include "service/http_request.h"

class CDownloader;

// The setup's worker: it asks the update service what to install and
// downloads the packages (the exchange and the downloads are defined with
// the update-service protocol, in service/).
//
// Threads. The owner (the progress dialog on the GUI thread, or the install
// step) builds, starts, stops and destroys the worker; Run is the thread
// body. The owner may call RequestStop at any time: it sets the flags and
// closes the HTTP client's handles. The flags and the progress figures are
// the only state both threads touch while the worker runs.
//
// Parameters. The worker works on its own copy of the setup parameters,
// taken when it is built. The owner takes the copy back (HandBack) only
// from a worker that has ended without a stop request, so a worker that was
// replaced or abandoned writes nothing anybody reads. Such a worker may be
// let go while still blocked in a network call (Wine's WinINet does not
// return when its handle is closed): it then touches nothing but itself.
class CDownloadThread : public Thread {
public:
    // Posted to m_hNotify when the worker ends without a stop request:
    // wParam IDOK or kFailed, lParam the worker's m_nGeneration.
    static constexpr UINT kOutcomeMessage = WM_APP + 1;
    static constexpr WPARAM kFailed = 101;
    static constexpr int64_t kNothingReported = INT64_MIN;

    CDownloadThread(const CValueAccessor& params, const std::wstring& downloadFolder);
    ~CDownloadThread() override;

    void RequestStop() override;
    DWORD Run() override;

    // Copies the worker's parameters into target when its thread has ended
    // without a stop request; false, target unchanged, otherwise.
    bool HandBack(CValueAccessor& target);

    // The exchange with the update service; true when setup may go on to
    // install with the parameters as they now stand.
    bool QuerySetupInformation();
    // Every file the parameters name by URL, one after another; each
    // parameter then names the local file.
    bool DownloadPackageFiles();
    // One file through the download accelerator; true when it ended with 0.
    bool DownloadFile(const std::wstring& targetPath, const std::wstring& url,
                      const std::vector<std::wstring>& alternates);

    // The accelerator's progress callback: stores the figures in the
    // downloader's owning worker, where the dialog's timer reads them.
    static int OnProgress(CDownloader* downloader, int32_t stage, uint64_t bytes);

    // The worker's own parameters; m_pParams points at them.
    CDictionary m_params;
    CValueAccessor* m_pParams;
    CHttpRequest m_http;
    std::wstring m_strDownloadFolder;
    std::atomic<bool> m_bConnectionClosed{false};
    std::atomic<bool> m_bSkipService{false};
    std::atomic<bool> m_bDownloadStarted{false};
    // Set while the "New Download" question waits for the user: the
    // dialog's watchdog measures the service's silence, not the user's.
    std::atomic<bool> m_bAsking{false};
    // The outcome of Run, for an owner without a dialog: true when the
    // exchange or the download failed.
    std::atomic<bool> m_bFailed{false};
    // The worker this one replaces; waited for before Run touches anything.
    UniqueKernelHandle m_hPredecessor;
    // The dialog's window and the number it gave this worker, set before the
    // worker starts. A window that is gone by then simply gets nothing.
    HWND m_hNotify = nullptr;
    LPARAM m_nGeneration = 0;

    // Progress for the dialog, written by the worker and the download
    // threads: a status text of static lifetime, the size of the file being
    // downloaded (-1: unknown; taken once) and the bytes written so far.
    std::atomic<const wchar_t*> m_reportedStatus{nullptr};
    std::atomic<int64_t> m_reportedTotal{kNothingReported};
    std::atomic<int64_t> m_reportedBytes{0};

private:
    // Why the last DownloadFile failed, for the step's "error".
    std::wstring m_strDownloadError;
    // True, after writing why, when the owner asked the worker to stop.
    bool Abandoned();
    // Posts form to one host and reads its whole reply within the exchange's
    // deadline; false when the host failed.
    bool AskHost(const std::wstring& url, CDictionary& reply);
};

// The progress dialog runs on the GUI thread; the worker posts it one
// message when it ends (its outcome and its number). The worker and its
// download threads keep their figures in atomics of the worker, which a
// 100 ms timer puts on screen.
#include "download/download_dialog.h"

#include "framework/delay_loaded_api.h"

#include "app/setup_constants.h"
#include "download/download_thread.h"
#include "download/progress_text.h"
#include "resources/resource.h"

CDownloadDialog::CDownloadDialog(CValueAccessor& params, const std::wstring& downloadFolder)
    : CDialog(IDD_DOWNLOAD),
      m_hIcon(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME))),
      m_pThread(std::make_unique<CDownloadThread>(params, downloadFolder)),
      m_pParams(&params),
      m_strDownloadFolder(downloadFolder)
{
}

namespace {

void EndOrLetGo(std::unique_ptr<CDownloadThread>& worker)
{
    if (!worker) return;
    worker->RequestStop();
    // Deliberately never freed: the thread still runs in it, and will leave
    // it when its call returns.
    if (worker->Wait(0) != WAIT_OBJECT_0) static_cast<void>(worker.release());
    worker.reset();
}

}  // namespace

CDownloadDialog::~CDownloadDialog()
{
    EndOrLetGo(m_pThread);
    for (auto& retired : m_retired) EndOrLetGo(retired);
}

void CDownloadDialog::SetTotal(int64_t total)
{
    m_nCurrent = 0;
    m_nTotal = total;
    m_strTotal = FormatSize(total);
    m_bTotalKnown = true;
}

void CDownloadDialog::SetProgress(int64_t bytes)
{
    m_nCurrent = bytes;
    const ProgressDisplay display = FormatProgress(bytes, m_nTotal);
    SendMessageW(m_progress, PBM_SETPOS, static_cast<WPARAM>(display.percent), 0);
    SetWindowTextW(m_info, display.text.c_str());
}

bool CDownloadDialog::OnInitDialog()
{
    const INITCOMMONCONTROLSEX controls = {sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    m_status = GetDlgItem(m_hWnd, IDC_STATUS);
    m_info = GetDlgItem(m_hWnd, IDC_DETAIL);
    m_progress = GetDlgItem(m_hWnd, IDC_PROGRESS);
    SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
    if (!StartWorker()) return true;
    SetTimer(m_hWnd, kWatchdogTimer, 100, nullptr);
    SetTimer(m_hWnd, kDisplayTimer, 100, nullptr);
    return true;
}

bool CDownloadDialog::StartWorker()
{
    m_pThread->m_hNotify = m_hWnd;
    m_pThread->m_nGeneration = ++m_nGeneration;
    if (m_pThread->Start(false, 0)) return true;
    // Without a worker there is nothing to wait for.
    m_pParams->Get(L"error") = L"Setup could not start its download.";
    EndDialog(kFailed);
    return false;
}

bool CDownloadDialog::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result)
{
    switch (message) {
    case WM_TIMER:
        if (wParam == kWatchdogTimer) OnWatchdog();
        if (wParam == kDisplayTimer) OnDisplay();
        result = TRUE;
        return true;
    case WM_CLOSE:
        OnCancel();
        result = TRUE;
        return true;
    case CDownloadThread::kOutcomeMessage:
        OnOutcome(wParam, lParam);
        result = TRUE;
        return true;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            // Enter: the dialog has no default button, and only the worker
            // may end it with success.
            break;
        case IDCANCEL:
            OnCancel();
            break;
        default:
            return false;
        }
        result = TRUE;
        return true;
    default:
        return false;
    }
}

void CDownloadDialog::OnOutcome(WPARAM outcome, LPARAM generation)
{
    // Only the current worker ends the dialog, and only if it was not
    // stopped: a replaced worker's post may arrive late.
    if (generation != m_nGeneration || m_pThread->m_bTerminate) return;
    if (m_bAskingCancel) {
        m_pendingOutcome = outcome;
        m_pendingGeneration = generation;
        return;
    }
    // The worker posts as its last act; once it has ended its parameters
    // are the setup's.
    m_pThread->Wait(INFINITE);
    if (!m_pThread->HandBack(*m_pParams)) return;
    if (outcome == IDOK) {
        OnDisplay();
        EndDialog(IDOK);
    } else {
        EndDialog(kFailed);
    }
}

void CDownloadDialog::OnWatchdog()
{
    if (m_pThread->m_bDownloadStarted) {
        KillTimer(m_hWnd, kWatchdogTimer);
        return;
    }
    // The time the user takes to answer the worker's question is not the
    // service's.
    if (m_pThread->m_bAsking) return;
    m_nTimeLeft -= 100;
    if (m_nTimeLeft != 0) return;
    KillTimer(m_hWnd, kWatchdogTimer);
    RestartWithoutService();
}

void CDownloadDialog::RestartWithoutService()
{
    m_pThread->RequestStop();
    auto replacement = std::make_unique<CDownloadThread>(*m_pParams, m_strDownloadFolder);
    // The stopped worker sets this flag before it tests the stop: if it is
    // clear now, that worker will write nothing to the folder, and the
    // replacement need not wait for a call that may block for long.
    if (m_pThread->m_bDownloadStarted) {
        HANDLE predecessor = nullptr;
        DuplicateHandle(GetCurrentProcess(), m_pThread->GetHandle(), GetCurrentProcess(), &predecessor, SYNCHRONIZE,
                        FALSE, 0);
        replacement->m_hPredecessor.Reset(predecessor);
    }
    replacement->m_bSkipService = true;
    m_retired.push_back(std::move(m_pThread));
    m_pThread = std::move(replacement);
    StartWorker();
}

void CDownloadDialog::OnDisplay()
{
    const int64_t total = m_pThread->m_reportedTotal;
    if (total != CDownloadThread::kNothingReported && !m_bTotalKnown) {
        m_pThread->m_reportedStatus = L"Downloading the latest version of Kestrilon...";
        SetTotal(total);
    }
    const wchar_t* status = m_pThread->m_reportedStatus;
    if (status && status != m_shownStatus) {
        m_shownStatus = status;
        SetWindowTextW(m_status, status);
    }
    const int64_t bytes = m_pThread->m_reportedBytes;
    if (m_bTotalKnown && bytes != m_shownBytes) {
        m_shownBytes = bytes;
        SetProgress(bytes);
    }
}

void CDownloadDialog::OnCancel()
{
    // The worker keeps running while the user decides: suspending it could
    // freeze the question itself when the worker holds a lock the GUI needs
    // (the heap's, a window's).
    // A second close while the question is open asks nothing more.
    if (m_bAskingCancel) return;
    m_bAskingCancel = true;
    m_pendingOutcome = 0;
    const int answer = MessageBoxW(m_hWnd, L"Are you sure you want to cancel?", kMessageCaption, MB_YESNO);
    m_bAskingCancel = false;
    if (answer != IDYES) {
        // An outcome that came while the user decided is taken now.
        if (m_pendingOutcome) OnOutcome(m_pendingOutcome, m_pendingGeneration);
        return;
    }
    m_pThread->RequestStop();
    // A worker still blocked after this is let go when the dialog goes.
    m_pThread->Wait(2000);
    EndDialog(IDCANCEL);
}

// The progress dialog runs on the GUI thread; the worker posts it one
// command when it ends (IDOK or 101). The download threads hand it figures
// through atomics, which a 100 ms timer puts on screen.
#include "download/download_dialog.h"

#include "framework/delay_loaded_api.h"

#include "app/setup_constants.h"
#include "download/download_thread.h"
#include "download/progress_text.h"
#include "resources/resource.h"

CDownloadDialog::CDownloadDialog(CValueAccessor& params, const std::wstring& downloadFolder)
    : CDialog(IDD_DOWNLOAD),
      m_hIcon(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME))),
      m_pThread(std::make_unique<CDownloadThread>(this, params, downloadFolder)),
      m_pParams(&params),
      m_strDownloadFolder(downloadFolder)
{
}

CDownloadDialog::~CDownloadDialog()
{
    if (m_pThread) m_pThread->Join();
    for (const auto& retired : m_retired) retired->Join();
}

void CDownloadDialog::ReportTotal(int64_t total)
{
    int64_t none = kNothingReported;
    m_reportedTotal.compare_exchange_strong(none, total);
}

void CDownloadDialog::ReportProgress(int64_t bytes)
{
    m_reportedBytes = bytes;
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
    if (m_pThread->Start(false, 0)) return true;
    // Without a worker there is nothing to wait for.
    m_pParams->Get(L"error") = L"Setup could not start its download.";
    EndDialog(kFailed);
    return false;
}

bool CDownloadDialog::OnMessage(UINT message, WPARAM wParam, LPARAM, INT_PTR& result)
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
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case kFailed:
            m_pThread->Wait(INFINITE);
            EndDialog(kFailed);
            break;
        case IDOK:
            OnDisplay();
            EndDialog(IDOK);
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

void CDownloadDialog::OnWatchdog()
{
    if (m_pThread->m_bDownloadStarted) {
        KillTimer(m_hWnd, kWatchdogTimer);
        return;
    }
    m_nTimeLeft -= 100;
    if (m_nTimeLeft != 0) return;
    KillTimer(m_hWnd, kWatchdogTimer);
    RestartWithoutService();
}

void CDownloadDialog::RestartWithoutService()
{
    m_pThread->RequestStop();
    auto replacement = std::make_unique<CDownloadThread>(this, *m_pParams, m_strDownloadFolder);
    HANDLE predecessor = nullptr;
    DuplicateHandle(GetCurrentProcess(), m_pThread->GetHandle(), GetCurrentProcess(), &predecessor, SYNCHRONIZE,
                    FALSE, 0);
    replacement->m_hPredecessor.Reset(predecessor);
    replacement->m_bSkipService = true;
    m_retired.push_back(std::move(m_pThread));
    m_pThread = std::move(replacement);
    StartWorker();
}

void CDownloadDialog::OnDisplay()
{
    const int64_t total = m_reportedTotal;
    if (total != kNothingReported && !m_bTotalKnown) {
        ReportStatus(L"Downloading the latest version of Kestrilon...");
        SetTotal(total);
    }
    const wchar_t* status = m_reportedStatus;
    if (status && status != m_shownStatus) {
        m_shownStatus = status;
        SetWindowTextW(m_status, status);
    }
    const int64_t bytes = m_reportedBytes;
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
    if (MessageBoxW(m_hWnd, L"Are you sure you want to cancel?", kMessageCaption, MB_YESNO) != IDYES) return;
    m_pThread->RequestStop();
    m_pThread->Wait(2000);
    EndDialog(IDCANCEL);
}

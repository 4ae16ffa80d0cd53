#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/dictionary.h"
#include "framework/dialog.h"

class CDownloadThread;

// The progress dialog of the download phase (template 102): it starts the
// setup's worker, shows the download's progress, asks before cancelling,
// and restarts the worker once without the update service when the
// exchange has not reached the download within its time budget.
//
// Ends with IDOK when the worker succeeded, 101 when it failed (the reason
// in the parameter "error"), IDCANCEL when the user cancelled.
//
// Threads. Everything but ReportTotal and ReportProgress runs on the GUI
// thread. Those two are called by the download threads through the
// progress callback: they only store the figures, which the dialog's timer
// shows, so the download never waits for the window.
class CDownloadDialog : public CDialog {
public:
    static constexpr INT_PTR kFailed = 101;
    static constexpr int kWatchdogBudgetMs = 45000;

    CDownloadDialog(CValueAccessor& params, const std::wstring& downloadFolder);
    // Waits for every worker it started: a stopped worker ends at its next
    // check, or when its network call's time limit runs out.
    ~CDownloadDialog() override;

    // Figures and status from the worker and the download threads: stored
    // for the timer to show. The size (-1: unknown) is taken once per dialog.
    void ReportStatus(const wchar_t* text) { m_reportedStatus = text; }
    void ReportTotal(int64_t total);
    void ReportProgress(int64_t bytes);
    bool IsTotalReported() const { return m_reportedTotal != kNothingReported; }

    // The progress display (GUI thread).
    void SetTotal(int64_t total);
    void SetProgress(int64_t bytes);

    HWND m_status = nullptr;
    HWND m_info = nullptr;
    HWND m_progress = nullptr;
    HICON m_hIcon = nullptr;
    int64_t m_nTotal = -1;
    int64_t m_nCurrent = 0;
    std::wstring m_strTotal;
    std::unique_ptr<CDownloadThread> m_pThread;
    CValueAccessor* m_pParams;
    std::wstring m_strDownloadFolder;
    int m_nTimeLeft = kWatchdogBudgetMs;
    bool m_bTotalKnown = false;

protected:
    bool OnInitDialog() override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

private:
    static constexpr int64_t kNothingReported = INT64_MIN;
    static constexpr UINT_PTR kWatchdogTimer = 0;
    static constexpr UINT_PTR kDisplayTimer = 1;

    void OnWatchdog();
    void OnDisplay();
    void OnCancel();
    void RestartWithoutService();
    bool StartWorker();

    // Workers replaced by the restart, kept until they have ended.
    std::vector<std::unique_ptr<CDownloadThread>> m_retired;
    std::atomic<const wchar_t*> m_reportedStatus{nullptr};  // a text of static lifetime
    const wchar_t* m_shownStatus = nullptr;
    std::atomic<int64_t> m_reportedTotal{kNothingReported};
    std::atomic<int64_t> m_reportedBytes{0};
    int64_t m_shownBytes = -1;
};

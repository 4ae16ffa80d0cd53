#pragma once

#include <windows.h>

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
// in the parameter "error"), IDCANCEL when the user cancelled. Only the
// outcome of the current worker ends it: Enter does nothing, and the outcome
// of a worker that was replaced or stopped is ignored. The parameters are
// changed only by the outcome it accepts, with the copy of that worker.
//
// Threads. Everything here runs on the GUI thread. The workers and their
// download threads store their progress figures in the worker, where the
// dialog's timer reads them, so the download never waits for the window and
// a worker never touches the dialog.
class CDownloadDialog : public CDialog {
public:
    static constexpr INT_PTR kFailed = 101;
    static constexpr int kWatchdogBudgetMs = 45000;

    CDownloadDialog(CValueAccessor& params, const std::wstring& downloadFolder);
    // Stops every worker it started, destroys those that have ended and lets
    // go of those still blocked in a network call: such a worker holds only
    // its own copy of the parameters and touches nothing of the dialog, so
    // setup need not wait for the call's time limit.
    ~CDownloadDialog() override;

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
    static constexpr UINT_PTR kWatchdogTimer = 0;
    static constexpr UINT_PTR kDisplayTimer = 1;

    void OnWatchdog();
    void OnDisplay();
    void OnCancel();
    void OnOutcome(WPARAM outcome, LPARAM generation);
    void RestartWithoutService();
    bool StartWorker();

    // Workers replaced by the restart.
    std::vector<std::unique_ptr<CDownloadThread>> m_retired;
    // The number given to the last worker started.
    LPARAM m_nGeneration = 0;
    // While the cancel question is open, an outcome waits here (0: none).
    bool m_bAskingCancel = false;
    WPARAM m_pendingOutcome = 0;
    LPARAM m_pendingGeneration = 0;
    const wchar_t* m_shownStatus = nullptr;
    int64_t m_shownBytes = -1;
};

// The progress dialog on its template, under Wine, with a real worker that
// skips the update service and cannot write its download.
#include "download/download_dialog.h"

#include "framework/delay_loaded_api.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/dictionary.h"
#include "download/download_thread.h"

namespace {

// Only the outcome of the worker the dialog is waiting for ends it: Enter,
// and outcomes carrying another worker's number, are ignored; the accepted
// outcome brings the worker's parameters back.
TEST(DownloadDialog, EndsOnlyOnItsWorkersOutcome)
{
    const INITCOMMONCONTROLSEX controls = {sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    CDictionary params;
    params.Set(L"kept", L"1");
    CDownloadDialog dialog(params, L"C:\\kx-no-such-folder\\sub\\");
    // Without the service the worker fetches the built-in package, into a
    // folder that does not exist: it fails.
    dialog.m_pThread->m_bSkipService = true;

    std::atomic<bool> posted{false};
    std::thread user([&] {
        for (int round = 0; round < 3000 && !posted; ++round) {
            HWND window = FindWindowW(L"#32770", L"Kestrilon");
            DWORD process = 0;
            if (window) GetWindowThreadProcessId(window, &process);
            if (process == GetCurrentProcessId()) {
                // Success from no worker, a worker to come and a worker gone,
                // and Enter.
                for (const LPARAM generation : {LPARAM{0}, LPARAM{2}, LPARAM{-1}})
                    PostMessageW(window, CDownloadThread::kOutcomeMessage, IDOK, generation);
                PostMessageW(window, WM_COMMAND, IDOK, 0);
                posted = true;
                return;
            }
            Sleep(1);
        }
    });
    const INT_PTR result = dialog.DoModal(nullptr);
    user.join();

    EXPECT_TRUE(posted);
    EXPECT_EQ(result, CDownloadDialog::kFailed);
    EXPECT_EQ(params.Get(L"kept"), L"1");
    EXPECT_NE(params.Get(L"error").find(L"RURad5.ore"), std::wstring::npos);
    EXPECT_NE(params.Get(L"product_install").find(L"/binaries/kestrilon/auto_installer/RURad5.ore"), std::wstring::npos);
}

}  // namespace

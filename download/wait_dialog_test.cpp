// The wait dialog on its template, under Wine.
#include "download/wait_dialog.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "resources/resource.h"

namespace {

// The wait dialog shows its one line of text.
TEST(WaitDialog, ShowsItsText)
{
    const std::wstring text = L"Terminating the Kestrilon Local Service. Please wait...";
    std::wstring shown;
    std::thread user([&] {
        for (int round = 0; round < 300; ++round) {
            HWND dialog = FindWindowExW(nullptr, nullptr, L"#32770", nullptr);
            for (; dialog; dialog = FindWindowExW(nullptr, dialog, L"#32770", nullptr)) {
                DWORD process = 0;
                GetWindowThreadProcessId(dialog, &process);
                if (process != GetCurrentProcessId() || !GetDlgItem(dialog, IDC_STATUS)) continue;
                wchar_t line[256] = {};
                GetDlgItemTextW(dialog, IDC_STATUS, line, ARRAYSIZE(line));
                shown = line;
                PostMessageW(dialog, WM_CLOSE, 0, 0);
                return;
            }
            Sleep(100);
        }
    });
    CWaitDialog dialog(text);
    const INT_PTR result = dialog.DoModal(nullptr);
    user.join();
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(shown, text);
}

}  // namespace

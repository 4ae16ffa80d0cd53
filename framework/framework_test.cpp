/*
 * Tests for the modal dialog, the owning handle wrappers and the lock guard. Each dialog ends its
 * own modal loop from a message posted while it initialises, so DoModal returns without input. The
 * handle test checks closing through the system's view of the handle, and the lock test counts
 * under contention.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "framework/dialog.h"
#include "framework/sync.h"
#include "framework/unique_handle.h"

namespace {

// Ends itself from its own message queue: with OK first, or with a code of
// its choosing when asked to through WM_APP.
class SelfClosingDialog : public CDialog {
public:
    explicit SelfClosingDialog(bool custom) : CDialog(100), custom(custom) {}

    bool custom;
    HWND seenWindow = nullptr;
    std::wstring seenText;

protected:
    bool OnInitDialog() override
    {
        seenWindow = m_hWnd;
        wchar_t text[32] = {};
        // The test expects template 100 to hold control 1001 with the text "Status". It is read
        // here because m_hWnd is null again once DoModal returns.
        GetDlgItemTextW(m_hWnd, 1001, text, 32);
        seenText = text;
        // Posting, rather than ending here, delivers the message once DoModal's loop runs. With
        // custom false, the test expects the base OnMessage to end the dialog with IDOK.
        if (custom)
            PostMessageW(m_hWnd, WM_APP, 0, 0);
        else
            PostMessageW(m_hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        return true;
    }

    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override
    {
        if (message == WM_APP) {
            EndDialog(42);
            result = TRUE;
            return true;
        }
        return CDialog::OnMessage(message, wParam, lParam, result);
    }
};

TEST(CDialog, RunsItsTemplateModallyUntilEnded)
{
    SelfClosingDialog ok(false);
    EXPECT_EQ(IDOK, ok.DoModal());
    EXPECT_NE(nullptr, ok.seenWindow);
    EXPECT_EQ(L"Status", ok.seenText);
    EXPECT_EQ(nullptr, ok.m_hWnd);  // forgotten once the window is gone

    SelfClosingDialog custom(true);
    EXPECT_EQ(42, custom.DoModal());
}

TEST(CDialog, MissingTemplateFailsToStart)
{
    class Missing : public CDialog {
    public:
        Missing() : CDialog(999) {}
    } missing;
    // The test relies on no template 999 existing, so creation fails and DoModal gives -1.
    EXPECT_EQ(-1, missing.DoModal());
}

TEST(UniqueHandle, ClosesWhatItOwnsExactlyOnce)
{
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(nullptr, event);
    DWORD flags = 0;
    {
        UniqueKernelHandle owner(event);
        UniqueKernelHandle moved(std::move(owner));
        EXPECT_FALSE(owner);
        EXPECT_EQ(event, moved.Get());
        EXPECT_TRUE(GetHandleInformation(event, &flags));
    }
    // Leaving the scope closed the handle through moved only, so the system no longer knows it and
    // GetHandleInformation fails.
    EXPECT_FALSE(GetHandleInformation(event, &flags));

    UniqueFileHandle none;
    EXPECT_EQ(INVALID_HANDLE_VALUE, none.Get());
    EXPECT_FALSE(none);
}

DWORD WINAPI CountUnderLock(void* context);

struct Shared {
    CCriticalSection section;
    long counter = 0;
};

DWORD WINAPI CountUnderLock(void* context)
{
    auto* shared = static_cast<Shared*>(context);
    for (int i = 0; i < 20000; ++i) {
        CLockGuard guard(shared->section);
        long value = shared->counter;
        // Yielding between the read and the write makes lost updates likely unless the guard
        // excludes the other threads; 4 threads of 20000 increments must give 80000.
        if (i % 97 == 0) SwitchToThread();
        shared->counter = value + 1;
    }
    return 0;
}

TEST(CLockGuard, SerialisesThreads)
{
    Shared shared;
    HANDLE threads[4];
    for (HANDLE& thread : threads) thread = CreateThread(nullptr, 0, &CountUnderLock, &shared, 0, nullptr);
    WaitForMultipleObjects(4, threads, TRUE, INFINITE);
    for (HANDLE thread : threads) CloseHandle(thread);
    EXPECT_EQ(80000, shared.counter);
}

}  // namespace

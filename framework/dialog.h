#pragma once

#include <windows.h>

#include "framework/object.h"

// Modal dialog over a dialog template of the executable's resources.
// Derived classes handle messages in OnMessage; GUI thread only.
class CDialog : public CObject {
public:
    explicit CDialog(unsigned templateId) : m_templateId(templateId) {}

    // Runs the dialog until EndDialog; returns the end code, or -1 when the
    // dialog could not be created (the thread's last error says why).
    virtual INT_PTR DoModal(HWND parent = nullptr);

    HWND m_hWnd = nullptr;

protected:
    virtual bool OnInitDialog();
    // Return true when the message was handled; result goes to the caller
    // of the dialog procedure.
    virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result);
    void EndDialog(INT_PTR code);

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    unsigned m_templateId;
};

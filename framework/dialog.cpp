#include "framework/dialog.h"

INT_PTR CDialog::DoModal(HWND parent)
{
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(m_templateId), parent,
                           &CDialog::DialogProc, reinterpret_cast<LPARAM>(this));
}

bool CDialog::OnInitDialog()
{
    return true;
}

bool CDialog::OnMessage(UINT message, WPARAM wParam, LPARAM, INT_PTR& result)
{
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(LOWORD(wParam));
        result = TRUE;
        return true;
    }
    return false;
}

void CDialog::EndDialog(INT_PTR code)
{
    ::EndDialog(m_hWnd, code);
}

INT_PTR CALLBACK CDialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CDialog* self;
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<CDialog*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        self->m_hWnd = window;
        try {
            return self->OnInitDialog() ? TRUE : FALSE;
        } catch (...) {
            ::EndDialog(window, -1);
            return FALSE;
        }
    }
    self = reinterpret_cast<CDialog*>(GetWindowLongPtrW(window, DWLP_USER));
    if (!self) return FALSE;
    INT_PTR result = FALSE;
    bool handled = false;
    // An exception must not unwind through the system's dialog manager: the
    // dialog ends with -1, as one that could not be run.
    try {
        handled = self->OnMessage(message, wParam, lParam, result);
    } catch (...) {
        ::EndDialog(window, -1);
        result = TRUE;
        handled = true;
    }
    if (message == WM_NCDESTROY) self->m_hWnd = nullptr;
    return handled ? result : FALSE;
}

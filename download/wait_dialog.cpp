#include "download/wait_dialog.h"

#include "resources/resource.h"

CWaitDialog::CWaitDialog(const std::wstring& text) : CDialog(IDD_WAIT), m_strText(text) {}

bool CWaitDialog::OnInitDialog()
{
    SetDlgItemTextW(m_hWnd, IDC_STATUS, m_strText.c_str());
    return true;
}

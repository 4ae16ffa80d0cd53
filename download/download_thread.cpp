#include "download/download_thread.h"

#include "download/download_dialog.h"
#include "support/errors.h"

CDownloadThread::CDownloadThread(CDownloadDialog* dialog, CValueAccessor& params, const std::wstring& downloadFolder)
    : m_pParams(&params), m_pDialog(dialog), m_http(L""), m_strDownloadFolder(downloadFolder)
{
}

CDownloadThread::~CDownloadThread()
{
    Join();
}

void CDownloadThread::RequestStop()
{
    m_http.Close();
    m_bConnectionClosed = true;
    Thread::RequestStop();
}

DWORD CDownloadThread::Run()
{
    // The worker this one replaces may still be on its way out.
    if (m_hPredecessor) WaitForSingleObject(m_hPredecessor.Get(), INFINITE);
    m_bConnectionClosed = false;
    const bool succeeded = QuerySetupInformation();
    m_bFailed = !succeeded;
    // A stopped worker has been replaced or abandoned: it reports nothing.
    if (m_bTerminate) return 0;
    if (!succeeded && m_pParams->Get(L"error").empty()) m_pParams->Get(L"error") = SysError().Description();
    if (m_hNotify) PostMessageW(m_hNotify, WM_COMMAND, succeeded ? IDOK : CDownloadDialog::kFailed, 0);
    return 0;
}

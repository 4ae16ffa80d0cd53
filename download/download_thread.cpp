#include "download/download_thread.h"

#include "framework/debug_output.h"
#include "support/errors.h"

CDownloadThread::CDownloadThread(const CValueAccessor& params, const std::wstring& downloadFolder)
    : m_pParams(&m_params), m_http(L""), m_strDownloadFolder(downloadFolder)
{
    m_params.Assign(params);
}

CDownloadThread::~CDownloadThread()
{
    Join();
}

void CDownloadThread::RequestStop()
{
    // The flags first: a call that fails because its handle was closed
    // finds the stop already recorded.
    m_bConnectionClosed = true;
    Thread::RequestStop();
    m_http.Close();
}

bool CDownloadThread::Abandoned()
{
    if (!m_bTerminate) return false;
    DebugOutput(L"Should Terminate returned false... exiting now");
    return true;
}

DWORD CDownloadThread::Run()
{
    // The worker this one replaces may still be on its way out.
    if (m_hPredecessor) WaitForSingleObject(m_hPredecessor.Get(), INFINITE);
    bool succeeded = false;
    try {
        succeeded = QuerySetupInformation();
    } catch (...) {
        // Nothing may leave the thread: an unexpected failure is a failure.
        m_params.Get(L"error") = L"Setup stopped on an unexpected error while it prepared the download.";
    }
    m_bFailed = !succeeded;
    // A stopped worker has been replaced or abandoned: it reports nothing.
    if (m_bTerminate) return 0;
    if (!succeeded && m_params.Get(L"error").empty()) m_params.Get(L"error") = SysError().Description();
    if (m_hNotify) PostMessageW(m_hNotify, kOutcomeMessage, succeeded ? IDOK : kFailed, m_nGeneration);
    return 0;
}

bool CDownloadThread::HandBack(CValueAccessor& target)
{
    if (m_bTerminate || Wait(0) != WAIT_OBJECT_0) return false;
    target.Assign(m_params);
    return true;
}

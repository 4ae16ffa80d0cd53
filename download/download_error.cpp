/*
 * Turns a download result into a reason a user can read: each named failure gets fixed wording,
 * and any code without a case, such as kDownloadReleaseFailed, gets a generic text carrying the
 * code through DecimalText.
 */
#include "download/download_error.h"

#include "support/decimal_text.h"

std::wstring DownloadErrorText(EDownloadError error)
{
    switch (error) {
    case kDownloadSuccess:
        return L"";
    case kDownloadStopped:
        return L"the download was stopped";
    case kDownloadBusy:
        return L"another download was running";
    case kDownloadWriteFailed:
        return L"the file could not be written";
    case kDownloadFileFailed:
        return L"the file could not be created";
    case kDownloadReadFailed:
        return L"reading from the server failed";
    case kDownloadSendFailed:
    // Sending, opening and connecting all fail before the server answers, so they share one
    // reason.
    case kDownloadRequestFailed:
    case kDownloadConnectFailed:
        return L"the server could not be reached";
    case kDownloadQueryFailed:
        return L"the server's answer could not be read";
    case kDownloadBadStatus:
        return L"the server did not serve the file";
    case kDownloadSessionFailed:
        return L"the Internet session could not be created";
    case kDownloadInvalidArgument:
        return L"the address or the file's path was refused";
    case kDownloadUnexpected:
        return L"no address of the file could be downloaded";
    // Also covers kDownloadDisposeFailed and any value outside the enum.
    default:
        return L"the download failed (error " + DecimalText(error) + L")";
    }
}

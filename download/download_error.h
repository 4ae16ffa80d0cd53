#pragma once

#include <cstdint>
#include <string>

// Result of a download and of the downloader's operations; the configuration
// operations also throw it. Positive: stopped; negative: what failed.
enum EDownloadError : int32_t {
    kDownloadSuccess = 0,
    kDownloadStopped = 1,           // stop requested, or a fatal segment error stopped the download
    kDownloadBusy = -1,             // a download is running
    kDownloadDisposeFailed = -3,    // the destructor met an unexpected failure (logged only)
    kDownloadReleaseFailed = -50,   // the download thread's final release step failed
    kDownloadWriteFailed = -51,     // a block could not be written to the output file
    kDownloadFileFailed = -55,      // the output file could not be created
    kDownloadReadFailed = -100,     // reading from the server failed
    kDownloadSendFailed = -400,     // a segment's request could not be sent
    kDownloadQueryFailed = -402,    // a reply header could not be read
    kDownloadBadStatus = -403,      // the server answered other than 200 and 206
    kDownloadRequestFailed = -501,  // a segment's request could not be opened
    kDownloadConnectFailed = -502,  // a segment's connection could not be created
    kDownloadSessionFailed = -503,  // the internet session could not be created
    kDownloadInvalidArgument = -900,
    kDownloadUnexpected = -999,     // unexpected failure; no URL answered; a thread did not start
};

// What a result means, as a reason a user can read ("the server did not
// serve the file"); empty for success.
std::wstring DownloadErrorText(EDownloadError error);

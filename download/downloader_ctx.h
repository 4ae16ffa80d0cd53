#pragma once

#include "download/downloader.h"

class CDownloadThread;

// The downloader of the setup's download step: it knows the setup worker
// thread that runs it, through which the progress callback reaches the
// progress dialog.
class CDownloaderCtx : public CDownloader {
public:
#ifdef _WIN32
    CDownloaderCtx(const std::wstring& url, const std::wstring& targetPath, CDownloadThread* owner, bool ignoreProxy)
        : CDownloader(url, targetPath, ignoreProxy), owner(owner) {}
#endif
    CDownloaderCtx(const std::wstring& url, const std::wstring& targetPath, CDownloadThread* owner, bool ignoreProxy,
                   CHttpTransport& transport)
        : CDownloader(url, targetPath, ignoreProxy, transport), owner(owner) {}

    CDownloadThread* GetOwner() const { return owner; }

private:
    CDownloadThread* const owner;  // not owned; may be none
};

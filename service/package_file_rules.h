#pragma once

#include <string>
#include <vector>

class CValueAccessor;

// Which parameters name files to download, and what the files are called.

// A parameter whose name holds "_install" or "_config" after its first
// character ("product_install", "msi_install", "product_config"; not
// "install") names a file by URL.
bool IsFileParameter(const std::wstring& key);

// The parameter that lists a file parameter's alternate URLs: its name up to
// and including the first "_" after the first character, then "alturls"
// ("product_install" and "product_config": "product_alturls"); "alturls"
// when there is no such "_".
std::wstring AlternatesParameter(const std::wstring& key);

// The name of the file a URL names: what follows its last "/" when that "/"
// stands after the first character, else the whole URL. The caller checks
// the name before it is joined to a folder (CheckDownloadFileName).
std::wstring FileNameFromUrl(const std::wstring& url);

// One file the download step is to fetch, as the parameters name it.
struct CPackageDownload {
    std::wstring key;         // the file parameter
    std::wstring url;         // its value
    std::wstring fileName;    // the file's name in the download folder
    std::wstring targetPath;  // folder + fileName
    // The usable alternate URLs, in order; unusable ones are left out.
    std::vector<std::wstring> alternates;
    // Why the file must not be fetched; empty when it may.
    std::wstring refusal;
};

// Every file parameter with a value, in the parameters' own order, checked
// before anything is fetched: the name the URL gives must be a safe file
// name, and the URL and the target path must be what the download
// accelerator takes. folder ends with its separator.
std::vector<CPackageDownload> PlanPackageDownloads(const CValueAccessor& params, const std::wstring& folder);

// "Setup could not download <file> from <URL>." or, with a reason,
// "Setup could not download <file> from <URL>: <reason>."; a name or URL
// longer than 300 characters is cut and ends with "...".
std::wstring DownloadFailureText(const std::wstring& fileName, const std::wstring& url, const std::wstring& reason);

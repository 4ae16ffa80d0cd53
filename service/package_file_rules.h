#pragma once

#include <string>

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

#include "download/downloader.h"

// Native builds have no system internet session: a subclass that supplies a
// transport opens one of that transport's sessions here.
bool CDownloader::CreateSession() { return static_cast<bool>(hSession); }

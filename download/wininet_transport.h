#pragma once

#include "download/http_transport.h"

// The product's transport: WinINet, with the downloader's request flags
// (reload, no cache write, keep-alive, no-cache pragma). One instance serves
// the whole process; it holds no state.
CHttpTransport& WinInetTransport();

#pragma once

#include "download/http_transport.h"

#include <cstdint>

// The product's transport: WinINet, with the downloader's request flags
// (reload, no cache write, keep-alive, no-cache pragma). One instance serves
// the whole process.
CHttpTransport& WinInetTransport();

// How long a request may wait for its reply, or for more of it, before the
// call that waits fails: kDefaultSilenceLimitMs unless set (for tests).
// Applies to requests opened afterwards.
constexpr uint32_t kDefaultSilenceLimitMs = 30000;
void SetWinInetSilenceLimit(uint32_t milliseconds);

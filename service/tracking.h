#pragma once

#include <windows.h>

#include "service/tracking_rules.h"

// The tracking mark: HKEY_LOCAL_MACHINE "Software\VARN\Kestrilon\Tracking",
// one REG_DWORD per track point under GetTrackingValueName(): 1 the page
// loaded, 0 the load failed, absent never tried.
inline constexpr wchar_t kTrackingKey[] = L"Software\\VARN\\Kestrilon\\Tracking";

// The mark's value; 0 when the key or value is missing or is not a REG_DWORD.
DWORD GetTrackingState();
// Writes the mark; the registry's result.
LONG SetTrackingState(DWORD state);
// The web page dialog's callbacks: write the mark, then FreeTracking.
void OnTrackingLoaded();
void OnTrackingFailed();

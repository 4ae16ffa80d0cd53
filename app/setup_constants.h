#pragma once

#include <windows.h>

// Product registry key under HKEY_LOCAL_MACHINE.
inline constexpr wchar_t kProductKey[] = L"Software\\VARN\\Kestrilon";
inline constexpr wchar_t kUpdateSubKey[] = L"Software\\VARN\\Kestrilon\\AutoUpdate";
// All key rights except creating links.
inline constexpr REGSAM kProductKeyAccess = 0xF001F;
// Caption of the setup's own message boxes.
inline constexpr wchar_t kMessageCaption[] = L"Setup Kestrilon!";
// Working folder, under the user's temporary folder.
inline constexpr wchar_t kWorkFolderName[] = L"Kestrilon!";
// Setup log, in the user's temporary folder beside the working folder (so
// that a clean-up of the working folder keeps it).
inline constexpr wchar_t kLogFileName[] = L"KestrilonSetup.log";

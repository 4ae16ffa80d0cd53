#include "support/win_version.h"

#include <windows.h>


CWinVersion::CWinVersion()
{
    OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof(info);  // 276: the UTF-16 record
    if (GetVersionExW(&info)) {
        platformId = info.dwPlatformId;
        majorVersion = info.dwMajorVersion;
        minorVersion = info.dwMinorVersion;
    }
}

std::wstring CWinVersion::ToString() const
{
    wchar_t text[40];
    wsprintfW(text, L"%d.%d.%d", platformId == 2 ? 1 : 0, static_cast<int>(majorVersion),
              static_cast<int>(minorVersion));
    return text;
}

const CWinVersion& CWinVersion::Current()
{
    static const CWinVersion version;
    return version;
}

bool CWinVersion::IsWindows2000()
{
    const CWinVersion& v = Current();
    return v.platformId == 2 && v.majorVersion == 5 && v.minorVersion == 0;
}

bool CWinVersion::IsWindowsXP()
{
    const CWinVersion& v = Current();
    return v.platformId == 2 && v.majorVersion == 5 && v.minorVersion == 1;
}

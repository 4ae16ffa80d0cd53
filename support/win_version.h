#pragma once

#include <cstdint>
#include <string>

#include "framework/object.h"

// The Windows version as the system reports it.
class CWinVersion : public CObject {
public:
    CWinVersion();

    // "%d.%d.%d" of (1 for the NT family, else 0), major, minor: the
    // os_version the update service receives (Windows 7 gives 1.6.1).
    std::wstring ToString() const;

    uint32_t GetPlatformId() const { return platformId; }
    uint32_t GetMajorVersion() const { return majorVersion; }
    uint32_t GetMinorVersion() const { return minorVersion; }
    bool IsNtFamily() const { return platformId == 2; }

    // Asked of the process-wide instance.
    static bool IsWindows2000();
    static bool IsWindowsXP();
    // The process-wide instance, built on first use (first used on the main thread).
    static const CWinVersion& Current();

private:
    uint32_t platformId = 0;
    uint32_t majorVersion = 0;
    uint32_t minorVersion = 0;
};

#pragma once

#include <cstdint>
#include <string>

// Persistence mode for opening a package database read-only in a transaction.
inline constexpr uintptr_t kMsiOpenTransact = 1;

// Owner of a Windows Installer handle. Failures of Windows Installer calls
// are thrown as CMsiException*.
class CMsiHandle {
public:
    CMsiHandle() = default;
    CMsiHandle(uint32_t handle, bool owned) : handle(handle), owned(owned) {}
    virtual ~CMsiHandle() = default;
    CMsiHandle(const CMsiHandle&) = delete;
    CMsiHandle& operator=(const CMsiHandle&) = delete;

    uint32_t handle = 0;
    bool owned = true;
};

class CMsiDatabase : public CMsiHandle {
public:
    void Open(const std::wstring& path, uintptr_t persistence);
};

// The package's ProductVersion property; false when it has none.
bool ReadPackageVersion(CMsiDatabase& database, std::wstring& version);

#pragma once

#include <windows.h>

#include <msi.h>
#include <msiquery.h>

#include <string>

// Owners of Windows Installer handles, and the package database query built
// on them. Every Windows Installer call they make is verified: a non-zero
// result is thrown as a new CMsiException (the catcher deletes it); the one
// result handed back is "no more rows" from Fetch.
//
// A destructor closes its handle with a verified call too. While another
// exception is on its way out a failure there cannot be thrown: it is
// written to the debug output instead, and the process goes on.

// Persistence mode for opening a package database read-only in a transaction.
inline constexpr uintptr_t kMsiOpenTransact = 1;

class CMsiHandle {
public:
    CMsiHandle() = default;
    CMsiHandle(MSIHANDLE handle, bool owned) : handle(handle), owned(owned) {}
    virtual ~CMsiHandle() noexcept(false);
    CMsiHandle(const CMsiHandle&) = delete;
    CMsiHandle& operator=(const CMsiHandle&) = delete;

    // Closes the handle (verified) and forgets it.
    void Close();

    MSIHANDLE handle = 0;
    bool owned = true;

protected:
    // Throws when no other exception is in flight; otherwise reports.
    static void VerifyInDestructor(UINT result);
};

class CMsiDatabase : public CMsiHandle {
public:
    using CMsiHandle::CMsiHandle;
    ~CMsiDatabase() noexcept(false) override = default;
    void Open(const std::wstring& path, uintptr_t persistence);
};

class CMsiRecord : public CMsiHandle {
public:
    using CMsiHandle::CMsiHandle;
    ~CMsiRecord() noexcept(false) override = default;
    // Text of a 1-based field; empty for an empty field.
    std::wstring GetString(UINT field) const;
};

class CMsiView : public CMsiHandle {
public:
    using CMsiHandle::CMsiHandle;
    ~CMsiView() noexcept(false) override;
    void OpenView(const CMsiDatabase& database, const std::wstring& query);
    // Null record: no parameters.
    void Execute(const CMsiRecord* parameters);
    // ERROR_SUCCESS with the row in record, or ERROR_NO_MORE_ITEMS.
    UINT Fetch(CMsiRecord& record);
    // Closes the view's query and its handle; nothing when none is open.
    void CloseView();
};

// The package's ProductVersion property; false (version untouched) when the
// Property table has no such row.
bool ReadPackageVersion(CMsiDatabase& database, std::wstring& version);

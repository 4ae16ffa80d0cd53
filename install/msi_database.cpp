/*
 * Implements the handle owners. Each checks its Windows Installer calls through ThrowIfMsiFailed,
 * and destructors pass close results through VerifyInDestructor, so a failure while unwinding is
 * logged rather than thrown. A view is opened on a database, executed, and then fetched row by row
 * into a record that is closed and reused on each fetch. ReadPackageVersion runs that sequence for
 * one property.
 */
#include "install/msi_database.h"

#include <exception>
#include <new>
#include <utility>

#include "framework/debug_output.h"
#include "support/errors.h"

CMsiHandle::~CMsiHandle() noexcept(false)
{
    // The handle is zeroed before the close, so it is never closed twice.
    if (owned && handle) VerifyInDestructor(MsiCloseHandle(std::exchange(handle, 0)));
}

void CMsiHandle::Close()
{
    const MSIHANDLE old = std::exchange(handle, 0);
    ThrowIfMsiFailed(MsiCloseHandle(old));
}

void CMsiHandle::VerifyInDestructor(UINT result)
{
    if (result == ERROR_SUCCESS) return;
    // Throwing while another exception unwinds would call std::terminate, so in that case the
    // failure is only logged.
    if (std::uncaught_exceptions() == 0) ThrowIfMsiFailed(result);
    DebugOutput(L"Closing an installer handle failed: " + SysError(result).Description());
}

void CMsiDatabase::Open(const std::wstring& path, uintptr_t persistence)
{
    if (handle) Close();
    ThrowIfMsiFailed(MsiOpenDatabaseW(path.c_str(), reinterpret_cast<LPCWSTR>(persistence), &handle));
}

std::wstring CMsiRecord::GetString(UINT field) const
{
    wchar_t empty[1] = {};
    DWORD length = 0;
    // A zero-length probe: success means the field is empty, and ERROR_MORE_DATA reports the
    // needed length without the terminator.
    UINT result = MsiRecordGetStringW(handle, field, empty, &length);
    if (result == ERROR_SUCCESS) return std::wstring();
    if (result != ERROR_MORE_DATA) ThrowIfMsiFailed(result);
    if (length == 0) return std::wstring();
    std::wstring text;
    try {
        // An allocation failure becomes the installer's out-of-memory error, so callers see one
        // exception type.
        text.resize(length + 1);
    } catch (const std::bad_alloc&) {
        ThrowIfMsiFailed(ERROR_NOT_ENOUGH_MEMORY);
    }
    DWORD size = length + 1;
    ThrowIfMsiFailed(MsiRecordGetStringW(handle, field, text.data(), &size));
    // Trims to the length written, dropping the terminator slot.
    text.resize(size);
    return text;
}

CMsiView::~CMsiView() noexcept(false)
{
    if (!handle) return;
    // The query is closed before the handle is released; when both fail, the view close's error is
    // the one reported.
    const UINT closed = MsiViewClose(handle);
    const UINT released = owned ? MsiCloseHandle(std::exchange(handle, 0)) : ERROR_SUCCESS;
    VerifyInDestructor(closed != ERROR_SUCCESS ? closed : released);
}

void CMsiView::CloseView()
{
    if (!handle) return;
    ThrowIfMsiFailed(MsiViewClose(handle));
    Close();
}

void CMsiView::OpenView(const CMsiDatabase& database, const std::wstring& query)
{
    CloseView();
    ThrowIfMsiFailed(MsiDatabaseOpenViewW(database.handle, query.c_str(), &handle));
}

void CMsiView::Execute(const CMsiRecord* parameters)
{
    ThrowIfMsiFailed(MsiViewExecute(handle, parameters ? parameters->handle : 0));
}

UINT CMsiView::Fetch(CMsiRecord& record)
{
    // The previous row's record is closed first, so a reused record does not keep its old handle.
    if (record.handle) record.Close();
    const UINT result = MsiViewFetch(handle, &record.handle);
    // The end of the rows is returned rather than thrown.
    if (result != ERROR_NO_MORE_ITEMS) ThrowIfMsiFailed(result);
    return result;
}

bool ReadPackageVersion(CMsiDatabase& database, std::wstring& version)
{
    CMsiView view;
    view.OpenView(database, L"SELECT Value FROM Property WHERE Property='ProductVersion'");
    view.Execute(nullptr);
    CMsiRecord record;
    if (view.Fetch(record) == ERROR_NO_MORE_ITEMS) return false;
    version = record.GetString(1);
    return true;
}

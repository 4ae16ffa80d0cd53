#include "install/msi_database.h"

#include <windows.h>

#include "support/errors.h"

// Package databases are read with the package-reader work; until then no
// package opens.
void CMsiDatabase::Open(const std::wstring&, uintptr_t)
{
    ThrowIfMsiFailed(ERROR_INSTALL_PACKAGE_OPEN_FAILED);
}

bool ReadPackageVersion(CMsiDatabase&, std::wstring&)
{
    return false;
}

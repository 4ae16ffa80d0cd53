#pragma once

#include <windows.h>

// An export of ntdll.dll by name, or null when the system has none. ntdll.dll
// is in every process from its start, so no reference to it is taken.
template <typename Function>
Function NtdllFunction(const char* name)
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(ntdll, name)));
}

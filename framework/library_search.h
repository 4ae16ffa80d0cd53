#pragma once

#include <string>

// Libraries this program loads by name come from the system folder only.
//
// The setup program asks for administrator rights and is usually started
// from a downloads folder; a library found in its own folder (or the current
// one) would run with those rights. Libraries that are not known system DLLs
// are therefore delay-loaded (see cmake/delay_import.cmake), and bound here,
// by full path, on their first call.

// Restricts the loader's search for the rest of the process: the system
// folder only where the system can say so (SetDefaultDllDirectories), and
// never the current folder. Call first thing in the entry point.
void RestrictLibrarySearch();

// Loads the system folder's copy of a delay-loaded library and keeps it for
// the process; false when it does not load. A step calls it before its first
// call into the library: a library that cannot be loaded from the system
// folder is not loaded at all, and a call into it would raise the
// delay-load helper's exception.
bool LoadSystemLibrary(const wchar_t* name);

// Full path of a library in the system folder ("C:\WINDOWS\system32\msi.dll");
// empty when the folder cannot be read.
std::wstring SystemLibraryPath(const std::wstring& name);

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

// Full path of a library in the system folder ("C:\WINDOWS\system32\msi.dll");
// empty when the folder cannot be read.
std::wstring SystemLibraryPath(const std::wstring& name);

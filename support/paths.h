#pragma once

#include <windows.h>

#include <string>

// Folder (drive and directory, ending with "\") of a loaded module; null
// means the running program.
std::wstring GetModuleFolder(HMODULE module);
// The system's temporary folder (ending with "\") followed by name. When
// always is false and name is absolute (a drive or "\\?\"), the empty text;
// also empty when the system cannot tell its temporary folder.
std::wstring GetTempFolder(const std::wstring& name, bool always);
// True when a file or folder of that name exists (long paths allowed).
bool FileExists(const std::wstring& path);
// Creates path with all missing parents; true when the folder exists or the
// last creation succeeded.
bool CreateFolderTree(const std::wstring& path);
// A shell special folder (CSIDL_*), ending with "\"; empty on failure.
std::wstring GetSpecialFolder(int folderId);

#pragma once

#include <string>

// Path pieces of the output file's name, for either separator.

// path without its last component; a root ("C:\", "/") keeps its separator.
// Empty when path has no separator.
std::wstring ParentFolder(const std::wstring& path);
// folder and name with one separator between them.
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name);

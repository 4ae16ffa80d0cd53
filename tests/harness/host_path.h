#pragma once

#include <string>

// Under Wine the host's file system is drive Z:, so an absolute host path
// /x/y is Z:\x\y there. Other paths are returned with only the slashes turned.
std::wstring HostPathToWindows(const std::string& path);

#pragma once

#include <string>

// Path pieces of the output file's name, for either separator.

// path without its last component; a root ("C:\", "/") keeps its separator.
// Empty when path has no separator.
std::wstring ParentFolder(const std::wstring& path);
// folder and name with one separator between them: the one folder uses,
// "\\" when it has none or both ("/" only for a path written with it).
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name);

// Checks a file name that comes from outside (the last component of a
// download's URL) before it is joined to a folder: empty when the name is
// safe to create inside that folder, else why it is refused. Refused: an
// empty name, more than 255 characters, "\", "/", ":" and the other
// characters Windows does not allow in names (< > " | ? *), control
// characters, "." and "..", a trailing dot or space, and device names (CON,
// PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, CONIN$, CONOUT$, also with an
// extension), in any case.
std::wstring CheckDownloadFileName(const std::wstring& name);

// What the downloader takes, so that a caller can refuse a URL or a target
// before it builds one (the downloader's configuration throws on these).
// Empty when acceptable, else why not.
// A URL: an "http://" address (any case) of at most 260 characters.
std::wstring DownloadUrlRefusal(const std::wstring& url);
// A target path: 3 to 260 characters.
std::wstring DownloadPathRefusal(const std::wstring& path);

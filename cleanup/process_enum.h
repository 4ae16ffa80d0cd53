#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

// A snapshot of the running processes: image name, command line and image
// path of each, read from the process itself. Main thread only, during the
// cleanup; the snapshot lives only as long as the caller keeps the list.
class CProcessEnum {
public:
    // One running process. All three texts are lower case (the user's
    // language), converted when the entry is built.
    class CProcessEntry {
    public:
        CProcessEntry(std::wstring name, std::wstring commandLine, std::wstring imagePath, uint32_t processId);
        virtual ~CProcessEntry() = default;

        std::wstring name;         // as the system's process list gives it, e.g. "svchost.exe"
        std::wstring commandLine;  // empty when unreadable; kCommandLineTooLong (lower-cased) when too long
        std::wstring imagePath;    // full path; empty when unreadable
        uint32_t processId;
        // The process as the snapshot opened it (query, read and terminate
        // access), closed with the last copy of the entry; null when it
        // could not be opened. Unlike processId, which the system may give
        // to another process once this one ends, it always names this one.
        std::shared_ptr<void> process;
    };
    using CProcessList = std::list<CProcessEntry>;

    // Fills the list, the system's last process first. False when the
    // system's process query is missing or refuses the first request; a
    // failing second request leaves the list empty and still returns true.
    // Enables the debug privilege first (see EnableDebugPrivilege).
    static bool EnumerateProcesses(CProcessList& list);

    // Enables "SeDebugPrivilege" in the calling thread's token. A thread
    // without a token first impersonates the process's own context; the
    // impersonation stays in force afterwards. True when the privilege is on.
    static bool EnableDebugPrivilege();
};

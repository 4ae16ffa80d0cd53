#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/harness/message_box_watcher.h"

struct DebuggeeOptions {
    // Folder the program starts in; empty: the caller's current folder.
    std::wstring workingFolder;
    // Safety net against a hung program: after this many milliseconds it is
    // terminated and the result says so. 0: no limit.
    DWORD timeoutMs = 60000;
    // Answer the program's message boxes (see CMessageBoxWatcher).
    bool closeMessageBoxes = false;
    // Live reports for callers that print as the program runs. onDebugLine is
    // called on the thread that called RunDebuggee, while the program waits
    // in its OutputDebugString call; onMessageBox on the watcher's thread.
    std::function<void(const std::wstring&)> onDebugLine;
    CMessageBoxWatcher::BoxCallback onMessageBox;
    // Which button answers a box (see CMessageBoxWatcher); null: the default.
    CMessageBoxWatcher::ButtonChooser chooseButton;
    // Called once on the calling thread when the program has been created,
    // before it runs, with its process id.
    std::function<void(DWORD)> onStarted;
};

struct DebuggeeResult {
    bool started = false;
    DWORD startError = ERROR_SUCCESS;  // CreateProcess failure when !started
    // Every debug string of the program, in order, without trailing CR/LF.
    std::vector<std::wstring> debugLines;
    std::vector<MessageBoxRecord> boxes;
    // Full paths of the libraries the program loaded, in order (empty where
    // the system did not tell).
    std::vector<std::wstring> libraries;
    DWORD exitCode = 0;
    bool timedOut = false;
    // Code of an exception nobody in the program handled (0: none).
    DWORD unhandledException = 0;
};

// Exit code given to a program that ran past its timeout.
inline constexpr DWORD kTimedOutExitCode = WAIT_TIMEOUT;

// Starts commandLine (program path first, as for CreateProcess) under this
// thread as its debugger and runs it to its end. Exceptions go back to the
// program unhandled, except the loader's initial breakpoint.
DebuggeeResult RunDebuggee(const std::wstring& commandLine, const DebuggeeOptions& options);

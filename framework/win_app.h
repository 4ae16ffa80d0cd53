#pragma once

#include <windows.h>

#include <string>

#include "framework/object.h"

// The application object. The program defines exactly one (a global); the
// entry point finds it, fills in the instance data and calls InitInstance
// once. A false result ends the process at once; true runs the message loop.
class CWinApp : public CObject {
public:
    // appName null: the name is the executable's file name without extension.
    explicit CWinApp(const wchar_t* appName = nullptr);
    ~CWinApp() override;

    virtual bool InitInstance();
    virtual int Run();
    virtual int ExitInstance();

    static CWinApp* Current();

    HINSTANCE m_hInstance = nullptr;
    // The command line after the program name; never null once started.
    const wchar_t* m_lpCmdLine = nullptr;
    std::wstring m_strAppName;
    std::wstring m_strExePath;

private:
    friend int RunApplication(HINSTANCE instance, wchar_t* cmdLine);
    bool m_bNameGiven;
};

// Full path of a loaded module (null: the running program), at any length;
// empty when the system cannot tell.
std::wstring GetModulePath(HMODULE module);

// Body of the program's entry point.
int RunApplication(HINSTANCE instance, wchar_t* cmdLine);

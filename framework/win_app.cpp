/*
 * Keeps the one application object in a global set by its constructor; RunApplication fills in its
 * instance, command line, path and default name, then calls InitInstance and then either
 * ExitInstance or Run's message loop.
 */
#include "framework/win_app.h"

namespace {
CWinApp* g_app = nullptr;

std::wstring BaseNameWithoutExtension(const std::wstring& path)
{
    // For example, C:\app\setup.exe gives setup.
    size_t slash = path.find_last_of(L"\\/:");
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos) name.resize(dot);
    return name;
}
}

std::wstring GetModulePath(HMODULE module)
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // A result below the buffer size means the path fit, and 0 on failure gives an empty path;
        // otherwise the buffer doubles and the call is tried again.
        DWORD n = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

CWinApp::CWinApp(const wchar_t* appName) : m_bNameGiven(appName != nullptr)
{
    if (appName) m_strAppName = appName;
    g_app = this;
}

CWinApp::~CWinApp()
{
    // Clears the global only if no later object has replaced it.
    if (g_app == this) g_app = nullptr;
}

CWinApp* CWinApp::Current()
{
    return g_app;
}

bool CWinApp::InitInstance()
{
    return true;
}

int CWinApp::Run()
{
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return ExitInstance();
}

int CWinApp::ExitInstance()
{
    return 0;
}

int RunApplication(HINSTANCE instance, wchar_t* cmdLine)
{
    CWinApp* app = CWinApp::Current();
    if (!app) return 1;
    app->m_hInstance = instance;
    app->m_lpCmdLine = cmdLine ? cmdLine : L"";
    app->m_strExePath = GetModulePath(nullptr);
    if (!app->m_bNameGiven) app->m_strAppName = BaseNameWithoutExtension(app->m_strExePath);
    if (!app->InitInstance()) return app->ExitInstance();
    return app->Run();
}

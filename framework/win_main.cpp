#include "framework/win_app.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, wchar_t* cmdLine, int)
{
    return RunApplication(instance, cmdLine);
}

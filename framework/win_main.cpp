/*
 * Narrows library search first, then hands off to the application.
 */
#include "framework/library_search.h"
#include "framework/win_app.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, wchar_t* cmdLine, int)
{
    RestrictLibrarySearch();
    return RunApplication(instance, cmdLine);
}

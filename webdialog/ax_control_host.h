#pragma once

#include <windows.h>

#include <unknwn.h>

// Dialog templates name an ActiveX control by the text form of its class
// identifier, "{8856F961-340A-11D0-A96B-00C04FD705A2}", as their control
// class. Registering a window class of that name lets the dialog manager
// create such a control like any other: each window of the class hosts an
// instance of the control (through the system's ATL library, bound from the
// system folder). A window whose control could not be created stays an
// empty window, so the dialog still starts; GetHostedControl says so.

// Registers the hosting window class for a class identifier text; true when
// it is registered (now or before).
bool RegisterAxControlClass(const wchar_t* classIdText);

// The control hosted by a window of such a class (the caller releases it);
// null when there is none.
IUnknown* GetHostedControl(HWND window);

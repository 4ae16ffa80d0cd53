#pragma once

// The declarations of the delay-loaded libraries whose system headers mark
// every function as imported from a DLL (WinINet, common controls).
//
// A call to such a function goes straight through the import slot, so the
// delay-load thunk behind the slot is never linked in and the slot holds
// nothing: the first call jumps to address 0. Declared without the import
// mark, calls go through the thunk, which binds the library on first use.
// Include these headers through this one only.
#include <windows.h>

#pragma push_macro("DECLSPEC_IMPORT")
#undef DECLSPEC_IMPORT
#define DECLSPEC_IMPORT
#include <commctrl.h>
#include <wininet.h>
#pragma pop_macro("DECLSPEC_IMPORT")

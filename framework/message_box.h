#pragma once

#include <string>

// A modal message box without owner window; type takes the MB_* flags.
// Returns the id of the button the user chose.
int ShowMessageBox(const std::wstring& text, const std::wstring& caption, unsigned type);

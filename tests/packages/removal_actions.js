// The custom actions of the test packages whose removal goes wrong. Windows
// Installer reads a script action's result as a message box answer would be.
function Cancel() { return 2; }  // IDCANCEL: the user cancelled (1602)
function Fail() { return 3; }    // IDABORT: the action failed (1603)

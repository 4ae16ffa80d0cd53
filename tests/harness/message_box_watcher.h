#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "framework/unique_handle.h"

// The standard icon a message box shows. Unknown: an icon is shown but it
// matches none of the system's standard ones.
enum class EBoxIcon { None, Information, Warning, Error, Question, Unknown };

const wchar_t* BoxIconName(EBoxIcon icon);

// One message box as a user saw it.
struct MessageBoxRecord {
    std::wstring caption;
    std::wstring text;
    EBoxIcon icon = EBoxIcon::None;
    std::vector<std::wstring> buttons;  // button texts, in window order
    int pressedButton = 0;              // the id of the button pressed, 0 when none
};

// Watches for the message boxes of one process and answers each as a user
// would: it reads caption, text, icon and buttons, then presses the button
// the chooser names (by default OK, else Cancel, else No). A message box is a top-level dialog of the
// process (class "#32770") holding the static text control 0xFFFF.
//
// Threading: the watcher runs its own thread from construction until Stop()
// or destruction; onBox is called on that thread, once per box, in the order
// the boxes appeared. Stop() and the destructor belong to the creating thread.
class CMessageBoxWatcher {
public:
    using BoxCallback = std::function<void(const MessageBoxRecord&)>;
    // The id of the button to press (IDOK, IDYES, ...) for a box; a button
    // the box does not have falls back to the default choice.
    using ButtonChooser = std::function<int(const MessageBoxRecord&)>;

    CMessageBoxWatcher(DWORD processId, BoxCallback onBox, ButtonChooser choose = nullptr);
    ~CMessageBoxWatcher();
    CMessageBoxWatcher(const CMessageBoxWatcher&) = delete;
    CMessageBoxWatcher& operator=(const CMessageBoxWatcher&) = delete;

    // Ends the watcher thread and hands over the boxes seen, in order.
    std::vector<MessageBoxRecord> Stop();

private:
    struct SeenBox {
        HWND window;
        DWORD firstSeenTick;
        bool answered;
    };

    void Run();
    void Scan();
    bool Answer(HWND box, SeenBox& seen);

    DWORD m_processId;
    BoxCallback m_onBox;
    ButtonChooser m_choose;
    UniqueKernelHandle m_stop;
    // Owned by the watcher thread until it has been joined.
    std::vector<SeenBox> m_seen;
    std::vector<MessageBoxRecord> m_boxes;
    std::thread m_thread;
};

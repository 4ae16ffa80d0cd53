#pragma once

#include <string>

#include "framework/dialog.h"

// A one-line message (template 129) shown while setup waits for something
// it cannot show progress of. GUI thread only.
class CWaitDialog : public CDialog {
public:
    explicit CWaitDialog(const std::wstring& text);

    std::wstring m_strText;

protected:
    bool OnInitDialog() override;
};

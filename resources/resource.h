#pragma once

// Dialog templates.
#define IDD_DOWNLOAD 102
#define IDD_WAIT 129
#define IDD_WEBBROWSER 134
// Application icon.
#define IDR_MAINFRAME 128
// Controls.
#define IDC_PROGRESS 1000
#define IDC_STATUS 1001
#define IDC_DETAIL 1005
#define IDC_BROWSER 1025

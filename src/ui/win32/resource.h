#pragma once

// Resource, control and command ids of the main program (1000..1999; the secondary windows use
// 2000..2999). Shared by the resource script and the code.

#define IDI_TAPVANE 1000

#define IDC_POSITION_LIST 1001  // List1
#define IDC_RETURN_CURSOR 1002  // Check1
#define IDC_CLICK_SOUND 1003    // Check4
#define IDC_KEEP_ON_TOP 1004    // Check2
#define IDC_CAPTURE 1005        // Command4, the hidden capture button

#define IDM_LIST_FIRST 1100
#define IDM_SCHEME_FIRST 1200
#define IDM_TRAY_SHOW 1300
#define IDM_TRAY_QUIT 1301

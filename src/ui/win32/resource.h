#pragma once

// Resource, control and command ids of the main program (1000..1999; the secondary windows use
// 2000..2999). Shared by the resource script and the code.

#define IDI_TAPVANE 1000

#define IDC_LIST1 1001
#define IDC_CHECK1 1002
#define IDC_CHECK4 1003
#define IDC_CHECK2 1004
#define IDC_COMMAND4 1005

#define IDM_LIST_FIRST 1100
#define IDM_SCHEME_FIRST 1200
#define IDM_TRAY_SHOW 1300
#define IDM_TRAY_QUIT 1301

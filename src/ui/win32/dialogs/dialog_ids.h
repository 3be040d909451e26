#pragma once

// Control ids of the secondary windows, named by what each control does; a control the old
// windows knew only by its index has that name beside it. The main window's ids are in
// 1000..1999; these stay in 2000..2999, a hundred per window.

namespace tapvane::win32ui::ids {

// "点击热键设定"
namespace form8 {
inline constexpr int kKeyFrame = 2001;       // Frame1
inline constexpr int kPositionLabel = 2002;  // Label1
inline constexpr int kCheckC1 = 2003;
inline constexpr int kPlus1 = 2004;
inline constexpr int kCheckS1 = 2005;
inline constexpr int kPlus2 = 2006;
inline constexpr int kComboB = 2007;
inline constexpr int kTextFrame = 2008;  // Frame2
inline constexpr int kTextSkey = 2009;
inline constexpr int kTextHint = 2010;      // Label2
inline constexpr int kOkButton = 2011;      // Command1 "确定"
inline constexpr int kCancelButton = 2012;  // Command2 "取消"
}  // namespace form8

// "帮助"
namespace form4 {
inline constexpr int kShownText = 2101;              // Text1
inline constexpr int kSwitchTextButton = 2102;       // Command1, help / hotkeys
inline constexpr int kCopyButton = 2103;             // Command2
inline constexpr int kCheckUpdateButton = 2104;      // Command5
inline constexpr int kShortcutsFrame = 2105;         // Frame1
inline constexpr int kStartupShortcutButton = 2106;  // Command8
inline constexpr int kDesktopShortcutButton = 2107;  // Command7
inline constexpr int kEmailLabel = 2108;             // Label3, service e-mail
inline constexpr int kQQLabel = 2109;                // Label13, service QQ
inline constexpr int kServiceLink = 2110;            // Label14, chat link
inline constexpr int kCloseButton = 2111;            // Label1 "关闭"
}  // namespace form4

// "打开"
namespace form5 {
inline constexpr int kFrame = 2201;
inline constexpr int kSchemeList = 2202;          // Combo1
inline constexpr int kOpenAtNextStartBox = 2203;  // Check1
inline constexpr int kOpenButton = 2204;          // Command1 "打开"
inline constexpr int kDeleteButton = 2205;        // Command3 "删除此方案"
inline constexpr int kCancelButton = 2206;        // Command2 "取消"
}  // namespace form5

// "保存方案"
namespace form6 {
inline constexpr int kFrame = 2301;
inline constexpr int kNameLabel = 2302;
inline constexpr int kSchemeNameText = 2303;  // Text1
inline constexpr int kSaveButton = 2304;      // Command1 "保存"
inline constexpr int kCancelButton = 2305;    // Command2 "取消"
}  // namespace form6

// "运行提示"
namespace form9 {
inline constexpr int kBanner = 2401;          // Picture1
inline constexpr int kHintFrame = 2402;       // Frame1
inline constexpr int kHintText = 2403;        // Label2
inline constexpr int kVersionLabel = 2404;    // Label1
inline constexpr int kOkButton = 2405;        // Command1 "确定"
inline constexpr int kAutoCloseTimer = 2406;  // Timer1
}  // namespace form9

}  // namespace tapvane::win32ui::ids

#pragma once

// Control ids of the secondary windows, named after the controls they stand for. The main
// window's ids are in 1000..1999; these stay in 2000..2999, a hundred per window.

namespace tapvane::win32ui::ids {

// "点击热键设定"
namespace form8 {
inline constexpr int kFrame1 = 2001;
inline constexpr int kLabel1 = 2002;
inline constexpr int kCheckC1 = 2003;
inline constexpr int kPlus1 = 2004;
inline constexpr int kCheckS1 = 2005;
inline constexpr int kPlus2 = 2006;
inline constexpr int kComboB = 2007;
inline constexpr int kFrame2 = 2008;
inline constexpr int kTextSkey = 2009;
inline constexpr int kLabel2 = 2010;
inline constexpr int kCommand1 = 2011;  // "确定"
inline constexpr int kCommand2 = 2012;  // "取消"
}  // namespace form8

// "帮助"
namespace form4 {
inline constexpr int kText1 = 2101;
inline constexpr int kCommand1 = 2102;  // help / hotkeys toggle
inline constexpr int kCommand2 = 2103;  // copy
inline constexpr int kCommand5 = 2104;  // update check
inline constexpr int kFrame1 = 2105;
inline constexpr int kCommand8 = 2106;  // startup-group shortcut
inline constexpr int kCommand7 = 2107;  // desktop shortcut
inline constexpr int kLabel3 = 2108;    // service e-mail
inline constexpr int kLabel13 = 2109;   // service QQ
inline constexpr int kLabel14 = 2110;   // chat link
inline constexpr int kLabel1 = 2111;    // "关闭"
}  // namespace form4

// "打开"
namespace form5 {
inline constexpr int kFrame = 2201;
inline constexpr int kCombo1 = 2202;
inline constexpr int kCheck1 = 2203;
inline constexpr int kCommand1 = 2204;  // "打开"
inline constexpr int kCommand3 = 2205;  // "删除此方案"
inline constexpr int kCommand2 = 2206;  // "取消"
}  // namespace form5

// "保存方案"
namespace form6 {
inline constexpr int kFrame = 2301;
inline constexpr int kNameLabel = 2302;
inline constexpr int kText1 = 2303;
inline constexpr int kCommand1 = 2304;  // "保存"
inline constexpr int kCommand2 = 2305;  // "取消"
}  // namespace form6

// "运行提示"
namespace form9 {
inline constexpr int kPicture1 = 2401;
inline constexpr int kFrame1 = 2402;
inline constexpr int kLabel2 = 2403;
inline constexpr int kLabel1 = 2404;    // version
inline constexpr int kCommand1 = 2405;  // "确定"
inline constexpr int kTimer1 = 2406;
}  // namespace form9

}  // namespace tapvane::win32ui::ids

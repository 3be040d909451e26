#pragma once

// The main window's words, in one place for both front ends: the captions of its labels,
// check boxes and tool tips, its two menus, and the messages the presenter shows. A control
// known only by its index in the old window keeps that name in a comment beside its caption.

namespace tapvane {

namespace captions {
inline constexpr const char* kAppTitle = "Tapvanix";
inline constexpr const char* kTrayTipAtStart = "Tapvanis";
inline constexpr const char* kTrayTip = "Tapvanix";
inline constexpr const char* kSentKeysAtStart = "显示:Shift+PageUp";  // Label28
inline constexpr const char* kTestOff = "关";
inline constexpr const char* kTestOn = "开";
inline constexpr const char* kMissingScheme = "没有找到指定的配置文件，启动将使用默认配置。";
inline constexpr const char* kConfirmExit = "确定要退出\"Tapvanix\"吗？";
inline constexpr const char* kOfferSaveNew = "保存当前设置为点击方案吗？";
inline constexpr const char* kNoTray =
    "没有找到系统托盘（通知区域），窗口改为最小化，可在任务栏或窗口列表中找回；也可按 "
    "Shift+PageUp 或 Shift+Esc 重新显示。";
inline constexpr const char* kSaveFailed =
    "保存失败：无法写入 Tapvane.txt 或 Tapvane.ini，原有文件保持不变。请检查磁盘空间和文件夹权限。";
// A save refused for what a working file is: "保存失败：“Tapvane.ini”" + the reason + this.
inline constexpr const char* kSaveRefusedEnd = "。原有文件保持不变。";
// "新建点击设置方案" when the current-scheme record cannot be cleared.
inline constexpr const char* kNewRecordFailed =
    "无法新建点击方案：无法写入当前方案记录 Tapvane.inf，下次启动时仍会载入原来的方案。"
    "当前设置未被改动。请检查 Tapvane.inf 是否只读、程序文件夹是否可写。";

// What start-up tells, in one box, of the files it could not take as they were. The list's
// sentences name the file and its copy; the parts are joined by the presenter.
inline constexpr const char* kListName = "鼠标位置列表";
inline constexpr const char* kSettingsName = "设置文件";
inline constexpr const char* kPointerName = "当前方案记录文件";
inline constexpr const char* kLinesDropped = " 行无法读取，已跳过";
inline constexpr const char* kLinesAltered = " 行载入时有改动（多余的字段、未知的点击方式）";
inline constexpr const char* kLinesLeftOut = " 行超出 32767 行的上限，没有载入";
inline constexpr const char* kEncodingGuessed =
    "文字编码不一致或有无法识别的字节，已逐行识别";
inline constexpr const char* kOriginalKept = "原文件已完整备份为";
inline constexpr const char* kOriginalNotKept =
    "原文件无法备份，为免丢失其中的内容，本次运行中不会写入该文件。";
inline constexpr const char* kCannotRead = "无法读取";
inline constexpr const char* kReadDenied = "没有读取权限";
inline constexpr const char* kReadInUse = "文件正被其他程序占用";
inline constexpr const char* kReadFailed = "读取出错";
inline constexpr const char* kUnreadableKept =
    "列表暂时为空。为免覆盖其中的内容，本次运行中不会写入该文件。";
inline constexpr const char* kNotKeptOnSave = "中有保存时不能原样保留的内容";
inline constexpr const char* kListFull =
    "鼠标位置列表已满（最多 32767 个），不能再添加。请先删除不用的鼠标位置。";

// The banner, white on the picture.
inline constexpr const char* kFileMenu = "文件";              // Label31
inline constexpr const char* kPositionCaption = "当前位置:";  // Label25
inline constexpr const char* kHelp = "帮助";                  // Label23
inline constexpr const char* kExit = "退出";                  // Label22

// The list, its columns' header above it and the tip over it.
inline constexpr const char* kListHeader =
    "----位置----点击方式----热键---------------文字---------------";
inline constexpr const char* kListTip =
    "Ctrl-A：全选　点击、拖动：单选或多选　Del：删除鼠标位置　F11：修改当前点击位置　"
    "双击：改变点击方式　右键：菜单";

// Below the list: the move arrows' tips and the position test.
inline constexpr const char* kMoveUpTip = "鼠标点击位置上移";
inline constexpr const char* kMoveDownTip = "鼠标点击位置下移";
inline constexpr const char* kTestCaption = "位置测试：";  // Label32

// The right column.
inline constexpr const char* kReturnCursor = "点击后回原位置";         // Check1
inline constexpr const char* kClickSound = "点击提示音";               // Check4
inline constexpr const char* kKeepOnTop = "窗口置顶";                  // Check2
inline constexpr const char* kDefaultClickCaption = "默认点击方式：";  // Label20

// The bottom row: the capture keys (a link to the product page) and the hide keys.
inline constexpr const char* kCaptureKeys =  // Label3
    "F12:添加鼠标位置 F11:修改鼠标位置 双击:改变点击方式";
inline constexpr const char* kHideKeys = "隐藏:Esc/Shift+PageDown";  // Label14

// The capture button, which nobody sees: Alt+Z reaches it.
inline constexpr const char* kCapture = "捕捉(&Z)";  // Command4
}  // namespace captions

// The list's context menu, in its order; an empty caption is a separator.
enum class ListMenuItem {
    ChangeInterview,
    ChangeMode,
    Separator0,
    SelectAll,
    Delete,
    Separator1,
    MoveUp,
    MoveDown
};
struct ListMenuEntry {
    ListMenuItem item;
    const char* caption;
};
inline constexpr ListMenuEntry kListMenu[] = {
    {ListMenuItem::ChangeInterview, "设置热键/输入文字"},
    {ListMenuItem::ChangeMode, "改变点击方式 (双击)"},
    {ListMenuItem::Separator0, ""},
    {ListMenuItem::SelectAll, "全选 (Ctrl+A)"},
    {ListMenuItem::Delete, "删除 (Del)"},
    {ListMenuItem::Separator1, ""},
    {ListMenuItem::MoveUp, "上移"},
    {ListMenuItem::MoveDown, "下移"},
};

// The tray icon's menu: "显示", a separator, "退出".
inline constexpr const char* kTrayMenuShow = "显示";
inline constexpr const char* kTrayMenuQuit = "退出";

}  // namespace tapvane

#pragma once

// The per-position dialog's words, in one place for both front ends.

namespace tapvane::form8_captions {

inline constexpr const char* kCaption = "点击热键设定";
inline constexpr const char* kKeyFrame = "点击间隔设定";                          // Frame1
inline constexpr const char* kTextFrame = "在此位置点击后输入的文字";             // Frame2
inline constexpr const char* kTextHint = "可输入键盘上的字符、空格、汉字及回车";  // Label2
inline constexpr const char* kConfirm = "确定";                                   // Command1
inline constexpr const char* kCancel = "取消";                                    // Command2

}  // namespace tapvane::form8_captions

#pragma once

#include <string>
#include <string_view>

#include "model/position_line.h"
#include "storage/ini.h"

namespace tapvane::storage {

// Keys of section "Main" of the settings file. The first is written in this spelling and read
// back under "ReturnAfterClick": key names match without regard to case.
inline constexpr std::string_view kMainSection = "Main";
inline constexpr std::string_view kKeyReturnAfterClickWritten = "returnAfterClick";
inline constexpr std::string_view kKeyReturnAfterClick = "ReturnAfterClick";
inline constexpr std::string_view kKeyWindowOnTop = "windowOnTop";
inline constexpr std::string_view kKeyClickHintSound = "ClickHintSound";
inline constexpr std::string_view kKeyDoubleClick = "DoubleClick";
inline constexpr std::string_view kKeyLRClick = "LRClick";
// Key of section "Main" of the pointer file naming the current click scheme.
inline constexpr std::string_view kKeyCurrentConfigFile = "CurrentConfigFile";

// The main window's options: the three check boxes and the two default-click labels.
struct ClickOptions {
    bool returnAfterClick = false;
    bool windowOnTop = false;
    bool clickHintSound = true;
    bool doubleClick = false;  // default click kind: "双击" when set, else "单击"
    bool rightButton = false;  // default button: "右键" when set, else "左键"

    std::string_view kindCaption() const { return doubleClick ? kDouble : kSingle; }
    std::string_view buttonCaption() const { return rightButton ? kRight : kLeft; }
    bool operator==(const ClickOptions&) const = default;
};

// Reads the options; a missing file or key gives the defaults (hint sound on, all else off).
ClickOptions readOptions(const std::string& settingsFile);

// Writes the five option keys in their fixed order, as one atomic rewrite of the file that
// keeps every other key and the file's form (code page 936, or the byte-order mark it has).
// False when the file could not be read or written (the old one is intact). A file the rewrite
// would change elsewhere than in the option keys' lines is first kept beside it
// (keepSettingsBeforeRewrite); when no copy can be made, it is not written.
bool writeOptions(const std::string& settingsFile, const ClickOptions& options);

// keepIniBeforeRewrite for the option keys of the settings file.
IniCopy keepSettingsBeforeRewrite(const std::string& settingsFile);

}  // namespace tapvane::storage

#include "storage/settings.h"

#include <optional>

#include "storage/codepage.h"
#include "storage/files.h"
#include "storage/ini.h"

namespace tapvane::storage {

namespace {

// Every key writeOptions writes, as keepIniBeforeRewrite looks for them.
IniCopy keepOptionsFile(const std::string& settingsFile) {
    return keepIniBeforeRewrite(
        settingsFile, kMainSection,
        {kKeyReturnAfterClick, kKeyWindowOnTop, kKeyClickHintSound, kKeyDoubleClick, kKeyLRClick});
}

}  // namespace

ClickOptions readOptions(const std::string& settingsFile) {
    const std::string text = decodeAnsi(readFile(settingsFile).value_or(std::string()));
    auto get = [&](std::string_view key) { return iniGet(text, kMainSection, key); };
    ClickOptions o;
    o.returnAfterClick = get(kKeyReturnAfterClick) == "1";
    o.windowOnTop = get(kKeyWindowOnTop) == "1";
    const std::string hint = get(kKeyClickHintSound);
    o.clickHintSound = hint.empty() || hint == "1";
    o.doubleClick = get(kKeyDoubleClick) == "1";
    o.rightButton = get(kKeyLRClick) == "1";
    return o;
}

bool writeOptions(const std::string& settingsFile, const ClickOptions& o) {
    const std::optional<std::string> old = readFile(settingsFile);
    if (!old && fileExists(settingsFile)) {
        return false;  // there but unreadable: writing would lose what it holds
    }
    const std::string bytes = old.value_or(std::string());
    std::optional<std::string> text = decodeAnsi(bytes);
    const std::pair<std::string_view, bool> keys[] = {
        {kKeyReturnAfterClickWritten, o.returnAfterClick},
        {kKeyWindowOnTop, o.windowOnTop},
        {kKeyClickHintSound, o.clickHintSound},
        {kKeyDoubleClick, o.doubleClick},
        {kKeyLRClick, o.rightButton},
    };
    for (const auto& [key, on] : keys) {
        text = iniSet(*text, kMainSection, key, on ? "1" : "0");
        if (!text) {
            return false;
        }
    }
    // In the file's own form, as WriteIniKey writes it: a file with a byte-order mark keeps it.
    const std::optional<std::string> encoded = encodeForFile(*text, std::string_view(bytes));
    if (!encoded) {
        return false;
    }
    if (old && *encoded != *old) {
        const IniCopy kept = keepOptionsFile(settingsFile);
        if (kept.needed && kept.copy.path.empty()) {
            return false;  // what the rewrite would lose has no copy
        }
    }
    return writeFileAtomic(settingsFile, *encoded);
}

IniCopy keepSettingsBeforeRewrite(const std::string& settingsFile) {
    return keepOptionsFile(settingsFile);
}

}  // namespace tapvane::storage

/*
 * Starts from the built-in defaults and overwrites a field only when the pointer file holds an
 * acceptable value for it. A file that cannot be read, a missing key or a rejected value therefore
 * leaves the default standing, and the caller gets no sign of which it was.
 */
#include "help/links.h"

#include <optional>

#include "storage/codepage.h"
#include "storage/files.h"
#include "storage/ini.h"

namespace tapvane {

Links readLinks(const std::string& cfn) {
    Links links;
    // The file is read once; every key comes from the same text.
    const std::optional<std::string> bytes = storage::readFile(cfn);
    if (!bytes) {
        return links;
    }
    const std::string text = storage::decodeAnsi(*bytes);
    auto value = [&](std::string_view key) { return storage::iniGet(text, kLinksSection, key); };
    auto page = [&](std::string_view key, std::string& target) {
        std::string v = value(key);
        if (isWebAddress(v)) {
            target = std::move(v);
        }
    };
    // Contacts are not held to the web address test: whatever is not empty replaces the default.
    auto contact = [&](std::string_view key, std::string& target) {
        std::string v = value(key);
        if (!v.empty()) {
            target = std::move(v);
        }
    };
    page(kKeyUpdatePage, links.updatePage);
    page(kKeyDownloadPage, links.downloadPage);
    page(kKeyMirrorPage, links.mirrorPage);
    page(kKeyChatPage, links.chatPage);
    page(kKeyProductPage, links.productPage);
    contact(kKeyServiceEmail, links.serviceEmail);
    contact(kKeyServiceQQ, links.serviceQQ);
    return links;
}

}  // namespace tapvane

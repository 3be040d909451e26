#include "help/links.h"

#include <optional>

#include "storage/ascii.h"
#include "storage/codepage.h"
#include "storage/files.h"
#include "storage/ini.h"

namespace tapvane {

namespace {

bool startsWithIgnoringCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() &&
           storage::equalsIgnoringAsciiCase(s.substr(0, prefix.size()), prefix);
}

}  // namespace

bool isWebAddress(std::string_view url) {
    std::size_t rest = 0;
    if (startsWithIgnoringCase(url, "http://")) {
        rest = 7;
    } else if (startsWithIgnoringCase(url, "https://")) {
        rest = 8;
    } else {
        return false;
    }
    if (rest == url.size() || url[rest] == '/') {
        return false;  // no host
    }
    for (const char c : url) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7F) {
            return false;
        }
    }
    return true;
}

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

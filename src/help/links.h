#pragma once

// The maker's web pages and service contacts. Each has a default here and may be replaced in
// section "Links" of the pointer file "Tapvane.inf", so a distributor or a user can point the
// program at other pages without a new build. They live there, not in the settings file,
// because a click scheme is a copy of the settings file: every scheme load overwrites it, so
// addresses kept there would be lost at the next load and a scheme received from someone else
// could set them. The pointer file belongs to the installation and no scheme copy touches it;
// its writers (WriteIniKey) keep sections they do not write.

#include <string>
#include <string_view>

#include "model/web_address.h"

namespace tapvane {

inline constexpr std::string_view kLinksSection = "Links";
inline constexpr std::string_view kKeyUpdatePage = "UpdatePage";
inline constexpr std::string_view kKeyDownloadPage = "DownloadPage";
inline constexpr std::string_view kKeyMirrorPage = "MirrorPage";
inline constexpr std::string_view kKeyChatPage = "ChatPage";
inline constexpr std::string_view kKeyProductPage = "ProductPage";
inline constexpr std::string_view kKeyServiceEmail = "ServiceEmail";
inline constexpr std::string_view kKeyServiceQQ = "ServiceQQ";

struct Links {
    // The page whose "VER=" marker names the latest version.
    std::string updatePage = "https://tapvanix.example.com/ver.html";
    std::string downloadPage = "https://tapvanix.example.com/download.html";
    std::string mirrorPage = "https://mirror.tapvanix.example.com/";
    // Where the customer-service conversation starts.
    std::string chatPage = "https://tapvanix.example.com/chat.html";
    std::string productPage = "https://tapvanix.example.com/";
    std::string serviceEmail = "service@tapvanix.example.com";
    std::string serviceQQ = "10000";

    bool operator==(const Links&) const = default;
};

// The defaults, with every key of section "Links" of the pointer file `cfn` that holds a
// value put in place of its default. A page address that is not a web address (isWebAddress)
// keeps the default.
Links readLinks(const std::string& cfn);

}  // namespace tapvane

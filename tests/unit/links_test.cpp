/*
 * Checks how links written in an inf file replace the built-in ones, and which strings count as
 * web addresses. The reading tests point readLinks at a file in a temporary folder and compare the
 * result with default-constructed Links or with the written values. The last test calls
 * isWebAddress directly, without a file.
 */
#include "help/links.h"

#include <gtest/gtest.h>

#include <string>

#include "storage/codepage.h"
#include "support/temp_folder.h"

using namespace tapvane;
using tapvane::test::TempFolder;

TEST(Links, DefaultsAreWebAddressesWhenTheFileIsMissingOrSilent) {
    TempFolder tmp;
    const Links defaults;
    EXPECT_EQ(readLinks(tmp.path("Tapvane.inf")), defaults);
    // The key is a known one but stands under [Main], so it must not be taken: the section has to
    // match as well as the key.
    tmp.write("Tapvane.inf", "[Main]\r\nUpdatePage=https://elsewhere.example.org/\r\n");
    EXPECT_EQ(readLinks(tmp.path("Tapvane.inf")), defaults);
    for (const std::string* url :
         {&defaults.updatePage, &defaults.downloadPage, &defaults.mirrorPage, &defaults.chatPage,
          &defaults.productPage}) {
        EXPECT_TRUE(isWebAddress(*url)) << *url;
        // rfind with position 0 can match only at the start, so this is a prefix test. It is
        // stricter than isWebAddress, which also takes plain http.
        EXPECT_EQ(url->rfind("https://", 0), 0u) << *url;
    }
}

TEST(Links, EveryKeyOfTheLinksSectionReplacesItsDefault) {
    TempFolder tmp;
    // Key and section names match without regard to case, like every key of the file; the
    // file is code page 936, and its name is found in any letter case.
    tmp.write("tapvane.INF", storage::encodeAnsi("[Main]\r\n"
                                                 "CurrentConfigFile=Work\r\n"
                                                 "[links]\r\n"
                                                 "updatepage=http://a.example.org/v.html\r\n"
                                                 "DownloadPage=https://b.example.org/下载.html\r\n"
                                                 "MirrorPage=HTTPS://C.example.org/\r\n"
                                                 "ChatPage=https://d.example.org/chat\r\n"
                                                 "ProductPage=https://e.example.org/\r\n"
                                                 "ServiceEmail=help@e.example.org\r\n"
                                                 "ServiceQQ=123456\r\n"));
    const Links l = readLinks(tmp.path("Tapvane.inf"));
    EXPECT_EQ(l.updatePage, "http://a.example.org/v.html");
    EXPECT_EQ(l.downloadPage, "https://b.example.org/下载.html");
    // An accepted address keeps its letters as written; neither the scheme nor the host is turned
    // to lower case.
    EXPECT_EQ(l.mirrorPage, "HTTPS://C.example.org/");
    EXPECT_EQ(l.chatPage, "https://d.example.org/chat");
    EXPECT_EQ(l.productPage, "https://e.example.org/");
    // The service entries are not pages, so they need not be web addresses.
    EXPECT_EQ(l.serviceEmail, "help@e.example.org");
    EXPECT_EQ(l.serviceQQ, "123456");
}

TEST(Links, OnlyWebAddressesAreTakenForPages) {
    TempFolder tmp;
    const Links defaults;
    for (const char* value :
         {"", "file:///etc/passwd", "javascript:alert(1)", "ftp://a.example/", "https://",
          "https:///path", "https//a.example/", "https://a.example/ x", "https://a.example/\tx",
          "C:\\Tapvane.exe", "calc.exe", "\"https://a.example/\"x"}) {
        SCOPED_TRACE(value);
        // The two service values are written empty, so the comparison below also requires that an
        // empty value leaves the default in place.
        tmp.write("Tapvane.inf", std::string("[Links]\r\nChatPage=") + value +
                                     "\r\nServiceQQ=\r\nServiceEmail=\r\n");
        EXPECT_EQ(readLinks(tmp.path("Tapvane.inf")), defaults);
    }
}

// The one rule every opener and the network go by.
TEST(Links, WebAddressesNeedHttpOrHttpsAHostAndNoBlanksOrQuotes) {
    for (const char* url :
         {"http://a.example", "HTTPS://A.example/x?q=1#f", "https://b.example.org/下载.html",
          "http://user@a.example:8080/", "http://[::1]:80/", "https://a.example/%22"}) {
        EXPECT_TRUE(isWebAddress(url)) << url;
    }
    // Several of these have something after the slashes but still no host: a query, a fragment, a
    // user name or a port alone is not enough.
    for (const char* url :
         {"", "https://", "https:///path", "https://?q", "https://#f", "https://user@/",
          "https://:80/", "https//a.example/", "ftp://a.example/", "file:///etc/passwd",
          "https://a.example/ x", "https://a.example/\x7f", "https://a.example/\"x",
          " https://a.example/"}) {
        EXPECT_FALSE(isWebAddress(url)) << url;
    }
}

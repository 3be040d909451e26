# What `cmake --install` puts where, and the packages CPack makes of it:
#   Linux:   a Debian package (cpack -G DEB): /usr/bin/tapvane, the help texts in
#            /usr/share/tapvane, a menu entry, icons, AppStream data, documentation.
#   Windows: a zip (cpack -G ZIP): Tapvane.exe and the two help texts in one folder.
# The version is the project's, the one the program shows.

set(TAPVANE_HOMEPAGE "https://tapvanix.example.com/")
set(TAPVANE_MAINTAINER "Tapvane <service@tapvanix.example.com>")
set(TAPVANE_RELEASE_DATE "2026-12-17")
set(TAPVANE_RELEASE_DATE_RFC2822 "Thu, 17 Dec 2026 00:00:00 +0000")
string(SUBSTRING "${TAPVANE_RELEASE_DATE}" 0 4 TAPVANE_COPYRIGHT_YEAR)

set(CPACK_PACKAGE_NAME "Tapvane")
set(CPACK_PACKAGE_VENDOR "Tapvane")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "mouse auto-clicker driven by global hotkeys")
set(CPACK_PACKAGE_CONTACT "${TAPVANE_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${TAPVANE_HOMEPAGE}")
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}")
set(CPACK_STRIP_FILES ON)

# The help texts as the build writes them: code page 936 with CR LF, the form the program reads.
set(TAPVANE_HELP_FILES "${TAPVANE_RUNTIME_DIR}/Tapvanix帮助.txt"
    "${TAPVANE_RUNTIME_DIR}/Tapvanix热键.txt")

if(WIN32 AND TARGET Tapvane)
    # One folder to unpack anywhere; the executable needs no DLL beside it.
    install(TARGETS Tapvane RUNTIME DESTINATION .)
    install(FILES ${TAPVANE_HELP_FILES} DESTINATION .)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME "Tapvane-${PROJECT_VERSION}-win64")
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
    include(CPack)
    return()
endif()

if(NOT (CMAKE_SYSTEM_NAME STREQUAL "Linux" AND TARGET Tapvane))
    return()
endif()

include(GNUInstallDirs)
set(TAPVANE_COMMAND "tapvane")
set(TAPVANE_ICON_NAME "tapvane")
# The desktop entry and the AppStream data are named after the maker's web address.
set(TAPVANE_APP_ID "com.example.tapvanix.tapvane")
set(TAPVANE_ICON_SIZES 16 32 48 64 128 256)
set(packaging "${PROJECT_SOURCE_DIR}/packaging/linux")
set(staged "${PROJECT_BINARY_DIR}/packaging")

configure_file("${packaging}/tapvane.desktop.in" "${staged}/${TAPVANE_APP_ID}.desktop" @ONLY)
configure_file("${packaging}/tapvane.metainfo.xml.in"
    "${staged}/${TAPVANE_APP_ID}.metainfo.xml" @ONLY)
configure_file("${packaging}/copyright.in" "${staged}/copyright" @ONLY)
configure_file("${packaging}/changelog.in" "${staged}/changelog" @ONLY)
configure_file("${packaging}/tapvane.1.in" "${staged}/tapvane.1" @ONLY)

# The icon for the desktop's theme, drawn in every size by the program's own drawing code.
set(icon_outputs "")
foreach(size IN LISTS TAPVANE_ICON_SIZES)
    list(APPEND icon_outputs "${staged}/icons/${size}x${size}/apps/${TAPVANE_ICON_NAME}.png")
endforeach()
add_custom_command(
    OUTPUT ${icon_outputs}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
        $<TARGET_FILE:tapvane_draw_art> --theme-icons "${staged}/icons" ${TAPVANE_ICON_NAME}
        ${TAPVANE_ICON_SIZES}
    DEPENDS tapvane_draw_art
    COMMENT "Drawing the theme icons"
    VERBATIM)

# Documentation is compressed without a time stamp, so two builds give the same bytes.
find_program(TAPVANE_GZIP gzip REQUIRED)
set(gzipped "${staged}/changelog.gz" "${staged}/tapvane.1.gz")
add_custom_command(
    OUTPUT ${gzipped}
    COMMAND ${TAPVANE_GZIP} -9nf -k "${staged}/changelog" "${staged}/tapvane.1"
    DEPENDS "${staged}/changelog" "${staged}/tapvane.1"
    COMMENT "Compressing the package's documentation"
    VERBATIM)
add_custom_target(package_files ALL DEPENDS ${icon_outputs} ${gzipped})

# The program as the lower-case command. Installed under its own name first, so that an
# install with stripping strips it, then renamed.
install(TARGETS Tapvane RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(CODE "
    set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(RENAME \"\${bin}/Tapvane\" \"\${bin}/${TAPVANE_COMMAND}\")
")
install(FILES ${TAPVANE_HELP_FILES} DESTINATION "${CMAKE_INSTALL_DATADIR}/tapvane")
install(FILES "${staged}/${TAPVANE_APP_ID}.desktop"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${staged}/${TAPVANE_APP_ID}.metainfo.xml"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(DIRECTORY "${staged}/icons/" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor")
install(FILES "${staged}/copyright" "${staged}/changelog.gz"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/tapvane")
install(FILES "${staged}/tapvane.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_PACKAGE_NAME "tapvane")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The windows' Chinese text needs a font with its glyphs, the list one with 2:1 widths. On a
# Wayland desktop Qt draws the windows through its Wayland platform plugin, which no library
# of the program names.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei | fonts-noto-cjk, qt6-wayland")
# The help window's web links open in the desktop's browser; its update check loads libcurl
# when it is used. On KDE Plasma and GNOME under Wayland the hotkeys, clicks and keys go
# through the desktop portals; on GNOME before 48 the hotkeys are GNOME custom shortcuts,
# which its settings daemon's schemas describe.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, libcurl4, xdg-desktop-portal")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-settings-daemon-common")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The synopsis is CPACK_PACKAGE_DESCRIPTION_SUMMARY; this is the text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tapvanix records screen positions and binds each one to a global hotkey, a
click type (single or double, left or right button) and an optional text to
type; from then on it clicks there whenever that hotkey is pressed, whatever
program has the focus. The user interface is in Chinese.
.
Lists, options and click schemes are the Windows program's files (code page
936), kept in ~/.local/share/Tapvane. It works in an X11 session and on sway
(Wayland); on other Wayland desktops it runs through XWayland and reaches X11
programs only.")
include(CPack)

# The packages of Tarnwick Updater: the Debian package (`cpack -G DEB` in a build folder), or on
# Windows the installer and the portable .zip (cmake/PackagingWindows.cmake).
# Included once, from res/CMakeLists.txt, after the install rules.

include("${CMAKE_CURRENT_LIST_DIR}/PackageInfo.cmake")

if(WIN32)
    # The Windows packages hold the demo and the command-line tool too, which are defined after
    # this folder: their install rules and CPack come at the end of the top folder.
    # (A deferred call reads its arguments when it runs: the path is written in now.)
    cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]]
        CALL include [[${CMAKE_CURRENT_LIST_DIR}/PackagingWindows.cmake]])")
    return()
endif()

set(CPACK_PACKAGE_DESCRIPTION
    "Tarnwick Updater brings the firmware of the Velmor Tarnwick for Zandrel
accessory (USB HID, 0483:df66) up to the release built into the program: it
shows the accessory's version, then erases, writes and verifies its flash block
by block. A udev rule gives the user at the seat access to the accessory, so
the program never needs root.")
if(NOT CPACK_GENERATOR)
    set(CPACK_GENERATOR "DEB")
endif()

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

# Run-time dependencies: the shared libraries as dpkg-shlibdeps finds them in the program (Qt 6
# Widgets, Gui and Core, hidapi-hidraw, xcb, the C and C++ run-times), or the same list by hand where
# it is missing. The Qt platform plugins are loaded at run time, so no library check sees them.
find_program(TARNWICK_DPKG_SHLIBDEPS dpkg-shlibdeps)
mark_as_advanced(TARNWICK_DPKG_SHLIBDEPS)
if(TARNWICK_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS
        "libqt6widgets6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6core6 (>= 6.4), libhidapi-hidraw0 (>= 0.13), libxcb1, qt6-qpa-plugins")
endif()

# Qt's own words (a field's context menu, the help's "Usage:") in the user's language.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")

# Reload udev's rules on install and removal, where udev runs.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${PROJECT_SOURCE_DIR}/res/linux/debian/postinst"
    "${PROJECT_SOURCE_DIR}/res/linux/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)

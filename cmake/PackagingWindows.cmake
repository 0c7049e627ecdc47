# The Windows packages of Tarnwick Updater, made with `cpack` in the cross build folder
# (build/windows): an installer from CPack's NSIS generator and a portable .zip, both
# tarnwick-updater-<version>-win64. The installer puts the programs into
# "Program Files\Tarnwick Updater", with Start-menu entries (the program, its station window, the
# demo), and registers an uninstaller.
# Runs at the end of the top folder (deferred from cmake/Packaging.cmake), when every program's
# target is defined. scripts/checks/windows installs and uninstalls it under wine.

include("${CMAKE_CURRENT_LIST_DIR}/PackageInfo.cmake")
include(GNUInstallDirs)

# The program itself is installed by res/CMakeLists.txt (when its target is defined by then);
# the demo and the command-line tool here, beside it.
foreach(_program IN ITEMS tarnwick-updater-demo tarnwick-updater-cli)
    if(TARGET ${_program})
        install(TARGETS ${_program} RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
    endif()
endforeach()
unset(_program)

set(CPACK_PACKAGE_DESCRIPTION
    "Tarnwick Updater brings the firmware of the Velmor Tarnwick for Zandrel accessory (USB HID, 0483:df66) up to the release built into the program: it shows the accessory's version, then erases, writes and verifies its flash block by block.")
set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${TARNWICK_RELEASE_VERSION}-win64")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Tarnwick Updater")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Tarnwick Updater")
if(NOT CPACK_GENERATOR)
    set(CPACK_GENERATOR "NSIS;ZIP")
endif()

# Start-menu entries: the program, and the demo where it is built.
set(CPACK_PACKAGE_EXECUTABLES "")
if(TARGET tarnwick-updater)
    list(APPEND CPACK_PACKAGE_EXECUTABLES tarnwick-updater "Tarnwick Updater")
endif()
if(TARGET tarnwick-updater-demo)
    list(APPEND CPACK_PACKAGE_EXECUTABLES tarnwick-updater-demo "Tarnwick Updater demo")
endif()
# And "Station": the program with --station (CPACK_PACKAGE_EXECUTABLES takes no arguments).
if(TARGET tarnwick-updater)
    if(CMAKE_INSTALL_BINDIR STREQUAL ".")
        set(_program_path "$INSTDIR\\\\tarnwick-updater.exe")
    else()
        set(_program_path "$INSTDIR\\\\${CMAKE_INSTALL_BINDIR}\\\\tarnwick-updater.exe")
    endif()
    set(CPACK_NSIS_CREATE_ICONS_EXTRA
        "CreateShortCut '$SMPROGRAMS\\\\$STARTMENU_FOLDER\\\\Station.lnk' '${_program_path}' '--station'")
    set(CPACK_NSIS_DELETE_ICONS_EXTRA "Delete '$SMPROGRAMS\\\\$MUI_TEMP\\\\Station.lnk'")
    unset(_program_path)
endif()

set(CPACK_NSIS_PACKAGE_NAME "Velmor Tarnwick Updater for Zandrel")
set(CPACK_NSIS_DISPLAY_NAME "Velmor Tarnwick Updater for Zandrel")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_EXECUTABLES_DIRECTORY "${CMAKE_INSTALL_BINDIR}")
if(CMAKE_INSTALL_BINDIR STREQUAL ".")
    set(CPACK_NSIS_INSTALLED_ICON_NAME "tarnwick-updater.exe")
else()
    set(CPACK_NSIS_INSTALLED_ICON_NAME "${CMAKE_INSTALL_BINDIR}\\\\tarnwick-updater.exe")
endif()
set(CPACK_NSIS_MUI_ICON "${PROJECT_SOURCE_DIR}/res/icons/tarnwick-updater.ico")
set(CPACK_NSIS_MUI_UNIICON "${PROJECT_SOURCE_DIR}/res/icons/tarnwick-updater.ico")
set(CPACK_NSIS_IGNORE_LICENSE_PAGE ON)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_MODIFY_PATH OFF)
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
set(CPACK_NSIS_CONTACT "${CPACK_PACKAGE_CONTACT}")
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
# A 64-bit installer for 64-bit programs: it sees the 64-bit Program Files and registry as they
# are, and runs where no 32-bit Windows layer is (wine64 alone, as in the check).
# The installer keeps no file's time: the same sources make the same installer (scripts/release).
set(CPACK_NSIS_DEFINES "Target amd64-unicode\nSetDateSave off")

# --- Signing (scripts/lib/sign.sh, run by scripts/release) ---
# The programs that go out, one a line, signed by scripts/release before cpack packs them.
set(_signed_programs "")
foreach(_program IN ITEMS tarnwick-updater tarnwick-updater-demo tarnwick-updater-cli)
    if(TARGET ${_program})
        string(APPEND _signed_programs "$<TARGET_FILE:${_program}>\n")
    endif()
endforeach()
file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/release-programs.txt" CONTENT "${_signed_programs}")
unset(_signed_programs)
unset(_program)
# In a signed or --attach-signatures release, makensis runs the hook on the uninstaller that it has
# just written, before packing it into the installer; a failing hook fails the build. cpack does
# not strip then: stripping drops a signature, so scripts/release strips the programs before it
# signs them.
set(TARNWICK_SIGN_UNINSTALLER_HOOK "" CACHE FILEPATH "Signs the uninstaller (scripts/release sets it)")
if(TARNWICK_SIGN_UNINSTALLER_HOOK)
    # (The quotes escaped once more: CPack writes the value into CPackConfig.cmake as it is.)
    string(APPEND CPACK_NSIS_DEFINES
        "\n!uninstfinalize '\\\"${TARNWICK_SIGN_UNINSTALLER_HOOK}\\\" uninstaller \\\"%1\\\" Uninstall.exe' = 0")
    set(CPACK_STRIP_FILES OFF)
endif()
# --- end signing ---

include(CPack)

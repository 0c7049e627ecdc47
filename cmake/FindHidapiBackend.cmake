# Finds hidapi and defines tarnwick::hidapi.
# - Windows cross build with MinGW: hidapi's own Windows backend (SetupAPI, HID class, overlapped
#   I/O), built here from source as a static library. The source comes from Debian's hidapi source
#   package (scripts/windows/fetch-hidapi, at configure time), or from TARNWICK_HIDAPI_SOURCE_DIR.
# - Elsewhere: its CMake package where one is installed (Windows and macOS package managers), else
#   the hidraw backend through pkg-config (Linux distributions).
if(WIN32 AND MINGW)
    set(TARNWICK_HIDAPI_SOURCE_DIR "" CACHE PATH
        "hidapi's source (holding windows/hid.c); empty: fetch Debian's hidapi source package")
    set(_hidapi_source "${TARNWICK_HIDAPI_SOURCE_DIR}")
    if(NOT _hidapi_source)
        set(_hidapi_dest "${CMAKE_BINARY_DIR}/hidapi")
        execute_process(
            COMMAND "${PROJECT_SOURCE_DIR}/scripts/windows/fetch-hidapi" "${_hidapi_dest}"
            RESULT_VARIABLE _hidapi_result)
        if(NOT _hidapi_result EQUAL 0)
            message(FATAL_ERROR "scripts/windows/fetch-hidapi could not fetch hidapi's source "
                                "(${_hidapi_result}); set TARNWICK_HIDAPI_SOURCE_DIR to a copy of it")
        endif()
        set(_hidapi_source "${_hidapi_dest}/source")
        unset(_hidapi_dest)
        unset(_hidapi_result)
    endif()
    if(NOT EXISTS "${_hidapi_source}/windows/hid.c" OR NOT EXISTS "${_hidapi_source}/hidapi/hidapi.h")
        message(FATAL_ERROR "${_hidapi_source} holds no hidapi source (windows/hid.c, hidapi/hidapi.h)")
    endif()

    enable_language(C)
    add_library(tarnwick_hidapi_windows STATIC "${_hidapi_source}/windows/hid.c")
    target_include_directories(tarnwick_hidapi_windows
        PUBLIC "${_hidapi_source}/hidapi" PRIVATE "${_hidapi_source}/windows")
    # Not our code: its warnings (-Warray-bounds with gcc 12) do not stop the build.
    target_compile_options(tarnwick_hidapi_windows PRIVATE -Wno-error -Wno-array-bounds)
    add_library(tarnwick::hidapi ALIAS tarnwick_hidapi_windows)
    unset(_hidapi_source)
    return()
endif()

find_package(hidapi CONFIG QUIET)
if(TARGET hidapi::hidraw)
    add_library(tarnwick::hidapi ALIAS hidapi::hidraw)
elseif(TARGET hidapi::hidapi)
    add_library(tarnwick::hidapi ALIAS hidapi::hidapi)
else()
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(HIDAPI REQUIRED IMPORTED_TARGET hidapi-hidraw)
    add_library(tarnwick::hidapi ALIAS PkgConfig::HIDAPI)
endif()

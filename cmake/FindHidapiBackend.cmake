# Finds hidapi and defines tarnwick::hidapi (not on Windows, where the program has a HID backend
# of its own): its CMake package where one is installed (macOS package managers), else the hidraw
# backend through pkg-config (Linux distributions).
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

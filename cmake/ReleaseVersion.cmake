# The version of a release: one number for the Debian package, the Windows installer, the MSI and
# the version record of the Windows programs, made from the firmware release built in and the
# program's own version, so that every later release sorts after every earlier one on each channel.
#
#   <firmware major>.<firmware minor>.<program number>, all three in decimal, where
#   program number = major × 10000 + minor × 100 + patch of the program's version
#
# so firmware V1.00 with the program 0.1.0 is 1.0.100, V1.0A with 0.1.0 is 1.10.100, and V1.00 with
# 0.2.3 is 1.0.203. The firmware comes first: a release is later when it carries a later firmware,
# or the same firmware with a later program. Decimal numbers, since dpkg compares a hexadecimal
# minor part (1.0A against 1.09) wrongly; three of them, since an MSI's ProductVersion has three
# (the first two at most 255, which a firmware byte is; the third at most 65535).
#
# Included by the top CMakeLists.txt. Also runs as a script:
#   cmake -DTARNWICK_FIRMWARE_VERSION_NUMBER=0x0102 -DPROGRAM_VERSION=0.1.0 -P cmake/ReleaseVersion.cmake
# prints "1.2.100", or stops with the configure step's message.

# Sets out_version to the release's version (1.2.100) and out_commas to it as the four numbers of
# a Windows version record (1,2,100,0).
function(release_version firmware_number program_version out_version out_commas)
    if(NOT program_version MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
        message(FATAL_ERROR
            "The program's version \"${program_version}\" (project() in CMakeLists.txt) is not "
            "three numbers: the release's version is made from it.")
    endif()
    set(major "${CMAKE_MATCH_1}")
    set(minor "${CMAKE_MATCH_2}")
    set(patch "${CMAKE_MATCH_3}")
    if(minor GREATER 99 OR patch GREATER 99 OR major GREATER 6)
        set(too_large ON)
    else()
        math(EXPR program "${major} * 10000 + ${minor} * 100 + ${patch}")
        if(program GREATER 65535)
            set(too_large ON)
        endif()
    endif()
    if(too_large)
        message(FATAL_ERROR
            "The program's version ${program_version} does not fit the release's version "
            "(major × 10000 + minor × 100 + patch, at most 65535, the minor part and the patch at "
            "most 99): an MSI's ProductVersion ends in a number of 16 bits. Change the scheme in "
            "cmake/ReleaseVersion.cmake and docs/RELEASING.md first.")
    endif()
    math(EXPR firmware_major "(${firmware_number} >> 8) & 0xFF")
    math(EXPR firmware_minor "${firmware_number} & 0xFF")
    set(${out_version} "${firmware_major}.${firmware_minor}.${program}" PARENT_SCOPE)
    set(${out_commas} "${firmware_major},${firmware_minor},${program},0" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    release_version("${TARNWICK_FIRMWARE_VERSION_NUMBER}" "${PROGRAM_VERSION}" version commas)
    message("${version}")
endif()

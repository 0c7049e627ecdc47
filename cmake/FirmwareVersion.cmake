# The version of the release built into the program, as TARNWICK_FIRMWARE_VERSION gives it: the text
# that the program shows after its V ("V%X.%02X" of the 16-bit version's high and low byte), so
# 1.00 is 0x0100, 1.02 is 0x0102, 1.0A is 0x010A and 12.34 is 0x1234.
#
# Included by the top CMakeLists.txt. Also runs as a script, to check one version text:
#   cmake -DTARNWICK_FIRMWARE_VERSION=1.02 -P cmake/FirmwareVersion.cmake
# prints "0x0102 V1.02", or stops with the configure step's message.

# Sets out_number to the version as a C++ literal (0x0102) and out_text to its text (V1.02); stops
# with a message for a text that the program could not show as it is written.
function(parse_firmware_version text out_number out_text)
    set(form "the major part in upper-case hexadecimal without leading zeros (0 to FF), a point, \
and the minor part as two upper-case hexadecimal digits (00 to FF), as the program shows it after \
its V: for example 1.00, 1.02, 1.0A or 12.34")
    if(NOT text MATCHES "^([0-9A-F]+)\\.([0-9A-F][0-9A-F])$")
        message(FATAL_ERROR
            "TARNWICK_FIRMWARE_VERSION \"${text}\" is not a firmware version: write ${form}.")
    endif()
    set(major "${CMAKE_MATCH_1}")
    set(minor "${CMAKE_MATCH_2}")
    string(LENGTH "${major}" major_length)
    if(major_length GREATER 2)
        message(FATAL_ERROR
            "TARNWICK_FIRMWARE_VERSION \"${text}\": the version has 16 bits, so its major part "
            "is at most FF; write ${form}.")
    endif()
    if(major_length EQUAL 2 AND major MATCHES "^0")
        message(FATAL_ERROR
            "TARNWICK_FIRMWARE_VERSION \"${text}\": the program shows the major part without "
            "leading zeros; write ${form}.")
    endif()
    math(EXPR number "(0x${major} << 8) | 0x${minor}" OUTPUT_FORMAT HEXADECIMAL)
    # Four digits, as the version is written elsewhere (0x0100).
    string(SUBSTRING "${number}" 2 -1 digits)
    string(LENGTH "${digits}" digit_count)
    while(digit_count LESS 4)
        string(PREPEND digits "0")
        math(EXPR digit_count "${digit_count} + 1")
    endwhile()
    string(TOUPPER "${digits}" digits)
    set(${out_number} "0x${digits}" PARENT_SCOPE)
    set(${out_text} "V${text}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    parse_firmware_version("${TARNWICK_FIRMWARE_VERSION}" number text)
    message("${number} ${text}")
endif()

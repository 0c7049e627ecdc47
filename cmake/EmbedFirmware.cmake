# Turns the firmware image and its checksum table into a C++ source, so that the program needs no
# file at run time. Run as a script: cmake -DIMAGE=... -DSUMS=... -DOUTPUT=... -P EmbedFirmware.cmake
# Also included at configure time (with EMBED_FIRMWARE_CHECK_ONLY) to stop early on a bad release.

set(expected_image_size 24576)
set(expected_sum_count 24)

function(read_release image sums out_hex out_sums)
    if(NOT EXISTS "${image}")
        message(FATAL_ERROR "Firmware image not found: ${image}")
    endif()
    file(SIZE "${image}" size)
    if(NOT size EQUAL expected_image_size)
        message(FATAL_ERROR
            "Firmware image ${image} has ${size} bytes; the accessory takes exactly "
            "${expected_image_size} (24 blocks of 1024).")
    endif()
    if(NOT EXISTS "${sums}")
        message(FATAL_ERROR "Firmware checksum table not found: ${sums}")
    endif()
    file(STRINGS "${sums}" lines REGEX "^[ \t]*0[xX][0-9A-Fa-f]+[ \t]*$")
    list(LENGTH lines count)
    if(NOT count EQUAL expected_sum_count)
        message(FATAL_ERROR
            "Firmware checksum table ${sums} has ${count} entries; it must have "
            "${expected_sum_count}, one per block, each as 0x followed by hex digits.")
    endif()
    file(READ "${image}" hex HEX)
    set(${out_hex} "${hex}" PARENT_SCOPE)
    set(${out_sums} "${lines}" PARENT_SCOPE)
endfunction()

if(EMBED_FIRMWARE_CHECK_ONLY)
    return()
endif()

read_release("${IMAGE}" "${SUMS}" hex sums)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
set(table "")
foreach(line IN LISTS sums)
    string(STRIP "${line}" line)
    string(APPEND table "    ${line}u,\n")
endforeach()
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${IMAGE} and ${SUMS}; do not edit.
#include \"update/FirmwareRelease.h\"

namespace tarnwick {

const std::array<std::uint8_t, FIRMWARE_IMAGE_SIZE> g_FirmwareImage = {
    ${bytes}
};

const std::array<std::uint32_t, BLOCK_COUNT> g_BlockChecksums = {
${table}};

}  // namespace tarnwick
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")

# nlohmann's JSON library, with which the tests read back the JSON that the programs write:
# Debian's nlohmann-json3-dev, header-only. A native build finds its CMake package. A cross build
# (the Windows one) looks in the MinGW tree only, where Debian has none; it takes the build
# machine's headers instead, through a folder that holds nothing else (all of /usr/include would
# put the build machine's C headers before MinGW's). Either way nlohmann_json::nlohmann_json exists
# afterwards.
if(TARGET nlohmann_json::nlohmann_json)
    return()
endif()
if(NOT CMAKE_CROSSCOMPILING)
    find_package(nlohmann_json 3 REQUIRED)
    return()
endif()

find_path(TARNWICK_NLOHMANN_JSON_INCLUDE_DIR nlohmann/json.hpp NO_CMAKE_FIND_ROOT_PATH)
if(NOT TARNWICK_NLOHMANN_JSON_INCLUDE_DIR)
    message(FATAL_ERROR "No nlohmann/json.hpp on the build machine "
                        "(Debian: apt-get install nlohmann-json3-dev)")
endif()
set(_json_include "${CMAKE_BINARY_DIR}/json-include")
file(MAKE_DIRECTORY "${_json_include}")
file(CREATE_LINK "${TARNWICK_NLOHMANN_JSON_INCLUDE_DIR}/nlohmann" "${_json_include}/nlohmann"
     SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json INTERFACE "${_json_include}")
unset(_json_include)

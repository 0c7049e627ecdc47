# googletest for the tests: Debian's installed libraries in a native build; in a cross build (the
# Windows one) its source, which Debian's googletest package ships in /usr/src/googletest, built
# here with the same compiler. Either way GTest::gtest and GTest::gtest_main exist afterwards.
if(NOT CMAKE_CROSSCOMPILING)
    find_package(GTest REQUIRED)
    return()
endif()
if(TARGET GTest::gtest_main)
    return()
endif()

set(TARNWICK_GOOGLETEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "googletest's source")
if(NOT EXISTS "${TARNWICK_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "No googletest source in ${TARNWICK_GOOGLETEST_SOURCE_DIR} "
                        "(Debian: apt-get install googletest)")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
# googletest is built without our -Werror: its warnings are not ours to fix.
get_directory_property(_options COMPILE_OPTIONS)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
add_subdirectory("${TARNWICK_GOOGLETEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${_options}")
unset(_options)
# googletest defines GTest::gtest and GTest::gtest_main itself since 1.11.
if(NOT TARGET GTest::gtest_main)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
endif()

# The catalogs of the program's texts (po/): each language's .po compiled by msgfmt and built into
# the programs (TARNWICK_CATALOG_SOURCE, a generated C++ source of the .mo files' bytes), and the
# target tarnwick_pot, which extracts the template po/tarnwick-updater.pot from the sources.
# Included by src/CMakeLists.txt. The languages are those listed in po/LINGUAS.

find_program(TARNWICK_MSGFMT msgfmt REQUIRED)
find_program(TARNWICK_XGETTEXT xgettext)
mark_as_advanced(TARNWICK_MSGFMT TARNWICK_XGETTEXT)

set(TARNWICK_PO_DIR "${PROJECT_SOURCE_DIR}/po")
file(STRINGS "${TARNWICK_PO_DIR}/LINGUAS" TARNWICK_LANGUAGES REGEX "^[^#]")
list(TRANSFORM TARNWICK_LANGUAGES STRIP)
set(TARNWICK_LANGUAGES "${TARNWICK_LANGUAGES}" CACHE INTERNAL "The languages of po/LINGUAS")
# The .po files, for the rules that merge them into the desktop file and the metainfo.
set(TARNWICK_PO_FILES "${TARNWICK_LANGUAGES}")
list(TRANSFORM TARNWICK_PO_FILES PREPEND "${TARNWICK_PO_DIR}/")
list(TRANSFORM TARNWICK_PO_FILES APPEND ".po")

set(_catalogs)
set(_mo_files)
foreach(_language IN LISTS TARNWICK_LANGUAGES)
    set(_mo "${CMAKE_CURRENT_BINARY_DIR}/catalogs/${_language}.mo")
    add_custom_command(OUTPUT "${_mo}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/catalogs"
        COMMAND "${TARNWICK_MSGFMT}" --check -o "${_mo}" "${TARNWICK_PO_DIR}/${_language}.po"
        DEPENDS "${TARNWICK_PO_DIR}/${_language}.po"
        COMMENT "Compiling the ${_language} catalog"
        VERBATIM)
    list(APPEND _catalogs "${_language}=${_mo}")
    list(APPEND _mo_files "${_mo}")
endforeach()
set(TARNWICK_CATALOG_SOURCE "${CMAKE_CURRENT_BINARY_DIR}/BuiltInCatalogs.cpp")
add_custom_command(OUTPUT "${TARNWICK_CATALOG_SOURCE}"
    COMMAND "${CMAKE_COMMAND}" "-DCATALOGS=${_catalogs}" "-DOUTPUT=${TARNWICK_CATALOG_SOURCE}"
            -P "${PROJECT_SOURCE_DIR}/cmake/EmbedCatalogs.cmake"
    DEPENDS ${_mo_files} "${PROJECT_SOURCE_DIR}/cmake/EmbedCatalogs.cmake"
            "${TARNWICK_PO_DIR}/LINGUAS"
    COMMENT "Building the catalogs into the programs"
    VERBATIM)
unset(_catalogs)
unset(_mo_files)
unset(_mo)
unset(_language)

# The template, made from the sources into the source tree (never edited by hand), and merged into
# each language's .po, where a new or changed text waits untranslated or fuzzy for its translator;
# tests/catalogs fails until the template is current and every .po complete.
find_program(TARNWICK_MSGMERGE msgmerge)
mark_as_advanced(TARNWICK_MSGMERGE)
if(TARNWICK_XGETTEXT AND TARNWICK_MSGMERGE)
    set(_merges)
    foreach(_po IN LISTS TARNWICK_PO_FILES)
        list(APPEND _merges COMMAND "${TARNWICK_MSGMERGE}" --quiet --update --backup=none
                                    --add-location=file "${_po}" "${TARNWICK_PO_DIR}/tarnwick-updater.pot")
    endforeach()
    add_custom_target(tarnwick_pot
        COMMAND "${PROJECT_SOURCE_DIR}/scripts/make-pot" "${TARNWICK_PO_DIR}/tarnwick-updater.pot"
        ${_merges}
        COMMENT "Extracting the texts into po/tarnwick-updater.pot and merging it into each .po"
        VERBATIM)
    unset(_merges)
    unset(_po)
endif()

# Turns the compiled catalogs (.mo files) into a C++ source, so that no program needs a file beside
# it to speak the user's language. Run as a script:
#   cmake "-DCATALOGS=de=path/de.mo;fr=path/fr.mo" -DOUTPUT=... -P EmbedCatalogs.cmake

set(arrays "")
set(entries "")
set(index 0)
foreach(pair IN LISTS CATALOGS)
    string(FIND "${pair}" "=" at)
    string(SUBSTRING "${pair}" 0 ${at} language)
    math(EXPR from "${at} + 1")
    string(SUBSTRING "${pair}" ${from} -1 mo)
    file(READ "${mo}" hex HEX)
    file(SIZE "${mo}" size)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
    string(REGEX REPLACE "(('[^']+',){16})" "\\1\n    " bytes "${bytes}")
    string(APPEND arrays "// ${language}\nconst char CATALOG_${index}[] = {\n    ${bytes}};\n\n")
    string(APPEND entries "        {\"${language}\", {CATALOG_${index}, ${size}}},\n")
    math(EXPR index "${index} + 1")
endforeach()

file(WRITE "${OUTPUT}.tmp"
"// Generated from the catalogs in po/; do not edit.
#include \"control/Language.h\"

namespace tarnwick {
namespace {

${arrays}}  // namespace

const std::vector<BuiltInCatalog>& BuiltInCatalogs() {
    static const std::vector<BuiltInCatalog> catalogs = {
${entries}    };
    return catalogs;
}

}  // namespace tarnwick
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")

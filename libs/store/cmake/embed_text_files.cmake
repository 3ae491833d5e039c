# Turns text files into one C++ source of byte arrays, byte for byte.
# Usage: cmake -DOUTPUT=<file.cpp> -DNAMESPACE=<ns> -DFILES=<a.sql;b.sql> -P embed_text_files.cmake
# For every file <dir>/<stem>.<ext> it defines
#   extern const std::string_view script_<stem>;   (non-identifier characters become '_')
# holding the file's exact bytes (no line-end conversion).

set(out "// Generated from the embedded text files; do not edit.\n")
string(APPEND out "#include <string_view>\n\nnamespace ${NAMESPACE} {\n\n")
foreach(file IN LISTS FILES)
  get_filename_component(stem "${file}" NAME_WE)
  string(MAKE_C_IDENTIFIER "script_${stem}" ident)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  # Break the array into lines of 16 bytes so the source stays readable.
  string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){16})" "\\1\n  " bytes "${bytes}")
  string(APPEND out "namespace {\nconst char data_${ident}[] = {\n  ${bytes}'\\0'};\n}  // namespace\n")
  string(APPEND out "extern const std::string_view ${ident};\n")
  string(APPEND out "const std::string_view ${ident}(data_${ident}, ${size});\n\n")
endforeach()
string(APPEND out "}  // namespace ${NAMESPACE}\n")
file(WRITE "${OUTPUT}.tmp" "${out}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")

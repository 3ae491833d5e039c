# Turns binary files into one C++ source of byte arrays.
# Usage: cmake -DOUTPUT=<file.cpp> -DHEADER=<declaring header> -DNAMESPACE=<ns>
#              -DNAMES="a|b" -DINPUTS="file_a|file_b" -P embed_files.cmake
# Each file becomes `const unsigned char <name>[]`; the table `embedded_files[]`
# (declared in HEADER) lists data and size of each, in the given order.
string(REPLACE "|" ";" NAMES "${NAMES}")
string(REPLACE "|" ";" INPUTS "${INPUTS}")
list(LENGTH NAMES count)
list(LENGTH INPUTS input_count)
if(NOT count EQUAL input_count)
  message(FATAL_ERROR "embed_files: NAMES and INPUTS differ in length")
endif()

set(out "// Generated from binary files at build time; do not edit.\n")
string(APPEND out "#include \"${HEADER}\"\n\nnamespace ${NAMESPACE} {\n\n")
math(EXPR last "${count} - 1")
set(table "")
foreach(i RANGE ${last})
  list(GET NAMES ${i} name)
  list(GET INPUTS ${i} input)
  file(SIZE "${input}" size)
  file(READ "${input}" hex HEX)
  # 32 bytes per source line, every byte as a \x escape.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  string(REPEAT "\\\\x[0-9a-f][0-9a-f]" 32 line_pattern)
  string(REGEX REPLACE "(${line_pattern})" "\\1\"\n\"" lines "${escaped}")
  string(APPEND out "alignas(16) static const unsigned char ${name}[${size} + 1] =\n\"${lines}\";\n\n")
  string(APPEND table "    {${name}, ${size}},\n")
endforeach()
string(APPEND out "const EmbeddedFile embedded_files[${count}] = {\n${table}};\n\n}  // namespace ${NAMESPACE}\n")
file(WRITE "${OUTPUT}" "${out}")

# Writes a source that holds one file as constant bytes followed by a zero, so that a text file
# can be used as a C string. Run as:
#   cmake -DINPUT=file -DOUTPUT=out -DNAME=identifier [-DNAMESPACE=ns] -P EmbedBytes.cmake
# Without NAMESPACE: a C header with `static const char NAME[]`, for the one C file that uses it.
# With NAMESPACE: a C++ source defining `const char NAME[]` and `std::size_t NAMESize` (the count
# without the zero) in that namespace, for sources that declare them extern.
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")

if(NOT DEFINED NAMESPACE)
  file(WRITE "${OUTPUT}" "/* Generated from ${INPUT}; do not edit. */\nstatic const char ${NAME}[] = { ${bytes} 0x00 };\n")
  return()
endif()

string(LENGTH "${hex}" hexLength)
math(EXPR size "${hexLength} / 2")
file(WRITE "${OUTPUT}"
  "// Generated from ${INPUT}; do not edit.\n"
  "#include <cstddef>\n"
  "namespace ${NAMESPACE}\n{\n"
  "extern const char ${NAME}[] = { ${bytes} 0x00 };\n"
  "extern const std::size_t ${NAME}Size = ${size};\n"
  "}\n")

# Writes a C++ source that holds one web document as constant bytes with their count.
# Run as: cmake -DINPUT=file -DOUTPUT=source -DNAME=identifier -P EmbedWebResource.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR size "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}"
  "// Generated from ${INPUT}; do not edit.\n"
  "#include <cstddef>\n"
  "namespace hm::webresources\n{\n"
  "extern const char ${NAME}[] = { ${bytes} 0x00 };\n"
  "extern const std::size_t ${NAME}Size = ${size};\n"
  "}\n")

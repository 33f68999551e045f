# Writes a C header that holds a text file as a zero-terminated char array.
# Run as: cmake -DINPUT=file -DOUTPUT=header -DNAME=identifier -P EmbedText.cmake
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}" "/* Generated from ${INPUT}; do not edit. */\nstatic const char ${NAME}[] = { ${bytes} 0x00 };\n")

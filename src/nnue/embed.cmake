# Turns the network file into a C++ source file holding its bytes, at build time:
#   cmake -DIN=<file.nnue> -DOUT=<file.cpp> -P embed.cmake
# The file's name must be quarn-<first 12 hex of its SHA-256>.nnue, so that a name always tells
# one network; the source defines the names declared in src/nnue/embedded.h.
get_filename_component(name ${IN} NAME)
file(SHA256 ${IN} sha)
string(SUBSTRING ${sha} 0 12 hash)
if(NOT name STREQUAL "quarn-${hash}.nnue")
  message(FATAL_ERROR "${name}: a network file is named quarn-${hash}.nnue by its content")
endif()
file(READ ${IN} hex HEX)
file(SIZE ${IN} size)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUT}.tmp
     "// Generated from ${name} by src/nnue/embed.cmake; do not edit.\n"
     "#include \"nnue/embedded.h\"\n\n"
     "alignas(64) extern const unsigned char QuarnEmbeddedNetwork[] = {${bytes}};\n"
     "extern const size_t QuarnEmbeddedNetworkSize = ${size};\n"
     "extern const char QuarnEmbeddedNetworkName[] = \"${name}\";\n")
file(RENAME ${OUT}.tmp ${OUT})

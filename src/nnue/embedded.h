// The network built into the binary: a source file generated from the committed network file
// (see src/nnue/embed.cmake) defines these.
#pragma once

#include <cstddef>

extern const unsigned char QuarnEmbeddedNetwork[];
extern const size_t QuarnEmbeddedNetworkSize;
extern const char QuarnEmbeddedNetworkName[]; // the file's name, "quarn-<hash>.nnue"

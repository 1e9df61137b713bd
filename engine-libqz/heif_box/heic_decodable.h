// Whether the engine's own HEVC decoder takes a HEIC file's primary image:
// 8-bit 4:2:0 or 4:2:2 in every tile, judged from the decoder configuration
// records and every parameter set, stored in them or in-band.
#pragma once

#include "engine-libqz/heif_box/box_reader.h"

namespace kestrova {

// Always reads the whole file strictly; any damage answers false.
bool heic_decodable(ByteView file);

}  // namespace kestrova

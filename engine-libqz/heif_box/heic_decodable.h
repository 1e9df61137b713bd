// Whether the engine's own HEVC decoder takes a HEIC file's primary image:
// 8-bit 4:2:0 or 4:2:2 in every tile, judged from the decoder configuration
// records and every parameter set, stored in them or in-band.
#pragma once

#include "engine-libqz/heif_box/box_reader.h"

namespace kestrova {

// Always reads the whole file strictly; any damage answers false.
bool heic_decodable(ByteView file);

// Whether the coded data of the primary image (of one of its tiles) is
// damaged: its NAL units run past the item's end, or an in-band parameter
// set does not read. False when the boxes themselves do not read, as that
// says nothing of the picture.
bool primary_coded_data_damaged(ByteView file);

}  // namespace kestrova

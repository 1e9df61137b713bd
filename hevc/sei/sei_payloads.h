// Parsers of the SEI payloads that need nothing but their own bytes. Each
// reads its payload in syntax order into a zeroed record and returns false
// when a marker is broken; running out of bytes throws, as every read does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hevc/syntax/bitstream_reader.h"
#include "hevc_sei.h"

namespace wqkhevc {

void parseFillerPayload(BitstreamReader& r, size_t size, tz7_SeiFillerPayload& out);
bool parseUserDataRegistered(BitstreamReader& r, tz7_SeiUserDataRegistered& out);
void parseRecoveryPoint(BitstreamReader& r, tz7_SeiRecoveryPoint& out);
void parseDisplayOrientation(BitstreamReader& r, tz7_SeiDisplayOrientation& out);
void parseMasteringDisplay(BitstreamReader& r, tz7_SeiMasteringDisplay& out);
void parseContentLightLevel(BitstreamReader& r, tz7_SeiContentLightLevel& out);
void parseAlternativeTransfer(BitstreamReader& r, tz7_SeiAlternativeTransfer& out);
// The hash bytes as they stand: as many components as the payload holds;
// false when it holds none of a known hash type.
bool parseDecodedPictureHash(const uint8_t* payload, size_t size, tz7_SeiDecodedPictureHash& out);

}  // namespace wqkhevc

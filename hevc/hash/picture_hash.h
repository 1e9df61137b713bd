// The decoded picture hashes of a picture, one per colour component, as a
// stream's decoded-picture-hash SEI carries them: MD5, CRC or checksum over
// the component's samples row by row, laid out as in
// tz7_SeiDecodedPictureHash (16 bytes per component, stream byte order).
#pragma once

#include <cstdint>

#include "hevc_dec.h"

namespace wqkhevc {

using ComponentHashes = uint8_t[3][16];

// Each fills all 48 bytes; 4:0:0 pictures leave the chroma entries zero.
void pictureMd5(const tz7_Picture& picture, ComponentHashes& out);
void pictureCrc(const tz7_Picture& picture, ComponentHashes& out);
void pictureChecksum(const tz7_Picture& picture, ComponentHashes& out);

// 0 when the picture matches `received`, HEVC_PICTURE_HASH_MISMATCH when it
// does not, HEVC_PICTURE_NO_HASH when nothing could be compared (no hash, or
// a hash type without a definition).
hevc_error_t comparePictureHash(const tz7_Picture& picture, const tz7_SeiDecodedPictureHash* received);

}  // namespace wqkhevc

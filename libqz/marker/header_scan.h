// The core's own JPEG header scanner: reads a buffer up to its first scan
// without decoding anything, for the frame size, the last comment and the
// checksum of quantisation table 0.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qz {

// Results besides 0 (reached the first scan):
inline constexpr int kScanBadLength = -1;   // a segment length below 2, or a comment over 32 KiB
inline constexpr int kScanTruncated = -2;   // the data ended before the first scan
inline constexpr int kScanNotJpeg = -4;     // no SOI, or a frame header of the wrong length
inline constexpr int kScanBadTables = -5;   // a DQT slot above 3, or a DQT cut short

inline constexpr std::size_t kCommentBufferBytes = 32768;

// Scans data up to SOS. buf receives the payload of the last COM or APP12
// segment (zeroed once at the start, so it always ends with a zero byte);
// width and height come from the last frame header; crc is the checksum of
// table 0 when a DQT segment ended with it, else 0.
int qz_read_JPG_header(const unsigned char* data, std::size_t len, char* buf, std::size_t buf_len,
                       long& width, long& height, unsigned long& crc);

// Where coefficient k of a table of `count` entries lies in natural order,
// for the reduced table sizes 49, 36, 25, 16, 9 and 4 (any other count uses
// the 8x8 zigzag).
const int* dqt_natural_order(int count);

}  // namespace qz

// The stream tool's picture file: every output picture appended as raw
// planar YUV, cropped to its conformance window, in the layout x265's
// --recon and dec265's -o write, so that the files compare byte for byte:
// Y, then Cb and Cr (no chroma planes for 4:0:0), each plane row by row;
// a plane of bit depth 8 one byte per sample, a deeper one a little-endian
// 16-bit word per sample.
#pragma once

#include <cstdio>
#include <string>

#include "hevc_dec.h"

class YuvFile {
 public:
  // Creates the file. An existing file is replaced only with `overwrite`;
  // otherwise, as for a path that cannot be written, opening fails and
  // error() says why.
  bool open(const std::string& path, bool overwrite);
  // Appends one picture. False, with error() set, when its conformance
  // window does not fit it or the write fails.
  bool append(const tz7_Picture& picture, const tz7_RecPictureInfo& info);
  // Closes the file; false, with error() set, when that fails. A file whose
  // writing failed is left as far as it got: it may not be ours to remove
  // (a device or a file replaced with `overwrite`).
  bool close();
  const std::string& error() const { return error_; }
  ~YuvFile();

 private:
  bool writePlane(const uint8_t* samples, int stride, int bytesPerSample, int left, int top, int width, int height);

  std::FILE* file_ = nullptr;
  std::string path_;
  std::string error_;
};

#include "yuv_file.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Chroma subsampling of a chroma format, horizontally and vertically.
int subWidth(int32_t chromaFormat) { return chromaFormat == 1 || chromaFormat == 2 ? 2 : 1; }
int subHeight(int32_t chromaFormat) { return chromaFormat == 1 ? 2 : 1; }

}  // namespace

bool YuvFile::open(const std::string& path, bool overwrite) {
  // "x" creates the file or fails when it exists, in one step, so that no
  // file appearing in between is replaced either.
  file_ = std::fopen(path.c_str(), overwrite ? "wb" : "wbx");
  if (file_ == nullptr) {
    error_ = errno == EEXIST ? path + ": exists (--overwrite replaces it)" : path + ": " + std::strerror(errno);
    return false;
  }
  path_ = path;
  return true;
}

bool YuvFile::append(const tz7_Picture& picture, const tz7_RecPictureInfo& info) {
  const int left = info.conf_win_left, right = info.conf_win_right;
  const int top = info.conf_win_top, bottom = info.conf_win_bottom;
  const int width = picture.width - left - right, height = picture.height - top - bottom;
  const int sw = subWidth(picture.chroma_format), sh = subHeight(picture.chroma_format);
  if (left < 0 || right < 0 || top < 0 || bottom < 0 || width <= 0 || height <= 0 || left % sw != 0 ||
      right % sw != 0 || top % sh != 0 || bottom % sh != 0) {
    error_ = "picture with POC " + std::to_string(info.poc) + ": conformance window does not fit the picture";
    return false;
  }
  const int chromaBytes = picture.chroma_format == 0 ? 1 : picture.chroma_bytes;
  for (const int bytes : {int{picture.luma_bytes}, chromaBytes}) {
    if (bytes != 1 && bytes != 2) {
      error_ = "picture with POC " + std::to_string(info.poc) + ": " + std::to_string(bytes) + " bytes per sample";
      return false;
    }
  }
  if (!writePlane(picture.plane[0], picture.stride[0], picture.luma_bytes, left, top, width, height)) return false;
  // 4:0:0 has no chroma planes to write.
  for (int c = 1; c <= 2 && picture.chroma_format != 0; ++c) {
    if (!writePlane(picture.plane[c], picture.stride[c], picture.chroma_bytes, left / sw, top / sh, width / sw,
                    height / sh)) {
      return false;
    }
  }
  // Each picture reaches the file before the next is decoded, so that a
  // full disk is reported at the picture it hit.
  if (std::fflush(file_) != 0) {
    error_ = path_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool YuvFile::writePlane(const uint8_t* samples, int stride, int bytesPerSample, int left, int top, int width,
                         int height) {
  // The file holds what the planes hold: a byte per sample when they store
  // bytes, a little-endian word when they store words.
  std::vector<uint8_t> row(static_cast<size_t>(width) * bytesPerSample);
  for (int y = 0; y < height; ++y) {
    const size_t first = (static_cast<size_t>(top) + y) * stride + left;
    if (bytesPerSample == 1) {
      std::memcpy(row.data(), samples + first, row.size());
    } else {
      const auto* words = reinterpret_cast<const uint16_t*>(samples) + first;
      for (int x = 0; x < width; ++x) {
        row[2 * x] = static_cast<uint8_t>(words[x]);
        row[2 * x + 1] = static_cast<uint8_t>(words[x] >> 8);
      }
    }
    if (std::fwrite(row.data(), 1, row.size(), file_) != row.size()) {
      error_ = path_ + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

bool YuvFile::close() {
  if (file_ == nullptr) return true;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!closed) error_ = path_ + ": " + std::strerror(errno);
  return closed;
}

YuvFile::~YuvFile() { close(); }

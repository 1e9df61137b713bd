// A HEIC file opened with libheif: its primary image's displayed size, and
// its pixels decoded to 8-bit RGB with the file's rotation, mirror and crop
// applied (HDR pictures tone-mapped to sRGB), together with its Exif block
// and ICC profile.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

struct heif_context;
struct heif_image_handle;

namespace kestrova {

struct RgbImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // R, G, B per pixel, rows packed
};

// The coded data of the picture, or of one of its tiles, does not decode:
// whatever libheif would make of it has blocks of garbage.
class DamagedImage : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class HeicSource {
 public:
  // Throws std::runtime_error with libheif's message when the file does not
  // open or has no primary image.
  explicit HeicSource(const std::string& path);
  ~HeicSource();
  HeicSource(const HeicSource&) = delete;
  HeicSource& operator=(const HeicSource&) = delete;

  // As displayed: after rotation and crop.
  std::uint32_t width() const;
  std::uint32_t height() const;

  // Throws DamagedImage when libheif finds the coded data damaged, and
  // std::runtime_error for any other failure.
  RgbImage decode_rgb() const;
  // The first Exif item as HEIF stores it (an offset to the TIFF header,
  // then the data); empty when there is none.
  std::vector<std::uint8_t> exif() const;
  // A raw ICC profile ("prof" or "rICC"); empty otherwise.
  // Left out for PQ and HLG pictures, whose pixels come out as sRGB.
  std::vector<std::uint8_t> icc_profile() const;

 private:
  heif_context* context_ = nullptr;
  heif_image_handle* handle_ = nullptr;
};

}  // namespace kestrova

// The HEIF side's two exception types and its result codes. Everything in
// heif/ raises these inside and turns them into integers at the C layer
// (xh_lib.h), so no exception ever crosses qzx_heic_*.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

namespace xh {

class CLogBase;

// Codes of zr_error. They never leave heif/: the C interface turns every one
// of them into "failed", but kColourMatrix into "unsupported".
enum ZrCode : std::int32_t {
  kBoxTooBig = 118,          // a box, or a field inside one, runs past its container
  kBoxSize = 119,            // a box size of 0, or smaller than its own header
  kConfigOutsideFile = 120,  // a decoder configuration outside the file or cut short
  kNotInfe = 122,            // an item information entry that is not infe
  kInfeVersion1 = 124,
  kAlphaPlane = 125,
  kNoItemSize = 126,  // no usable ispe among an item's properties
  kNoItemLocation = 128,
  kNoItemInfo = 130,
  kNoDecoderConfig = 132,  // no hvcC in the file, or a tile without a usable one
  kOverlay = 134,
  kNoTiles = 136,  // no tile, or a grid whose tiles are missing
  kNot8Bit = 139,
  kChromaFormat = 142,
  kMixedTiles = 146,
  kTileCheck = 148,  // any failure while checking (or decoding) the tiles
  // A tile's coded data is damaged: the decoder concealed or lost part of
  // its picture, or found no picture in it. Unlike 148, no other decoder
  // should be asked to show the file either.
  kDamagedTile = 149,
  kTileCString = 150,
  kColourMatrix = 152,  // planes coded in a matrix the canvas cannot be converted from
  kSeekPastEnd = 180,
  kSeekRelativePastEnd = 181,
  kReadPastEnd = 182,
  // Item data the file cannot give: a construction method past 1, an idat
  // box that is not there, or extents that take the file many times over.
  kItemData = 183,
  // No failure: the caller's cancel poll stopped a decode between tiles.
  kDecodeCancelled = 190,
};

// Thrown between tiles when the caller's cancel poll answers yes. It is no
// std::exception, so no failure handler on the way turns it into a damaged
// file; the library layer answers kDecodeCancelled for it.
struct decode_cancelled {};

// The caller's question whether to go on decoding; without a poll the
// answer is always yes.
struct CancelPoll {
  int (*poll)(void* context) = nullptr;
  void* context = nullptr;
  // Throws decode_cancelled once the caller has given up.
  void stop_if_asked() const {
    if (poll != nullptr && poll(context) != 0) throw decode_cancelled{};
  }
};

// A runtime error with a numeric code; what() is its text.
class zr_error : public std::runtime_error {
 public:
  zr_error(const std::string& text, std::int32_t code) : std::runtime_error(text), code_(code) {}
  std::int32_t code() const { return code_; }

 private:
  std::int32_t code_;
};

// An exception holding a printf-formatted text of at most 999 characters.
class Error : public std::exception {
 public:
  explicit Error(const char* format, ...) __attribute__((format(printf, 2, 3)));
  const char* what() const noexcept override { return text_; }

 private:
  char text_[1000];
};

// Prints " zr_error <code> -> <text>" to standard error and throws. Every
// zr_error is raised through here, so each leaves one line behind.
[[noreturn]] void raise_zr_error(std::int32_t code, const std::string& text);

// The same with a printf-formatted text, logged at the error level first.
[[noreturn]] void fail(CLogBase* log, std::int32_t code, const char* format, ...) __attribute__((format(printf, 3, 4)));

// printf into a std::string; *size_out, when given, receives the size the
// formatter reported (below 1 for an empty text or a formatting error).
std::string format_text(const char* format, va_list args, int* size_out = nullptr);

}  // namespace xh

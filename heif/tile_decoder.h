// CZRDecode decodes one tile stream with the HEVC decoder on the calling
// thread (no worker threads) and lays the picture it yields, cropped by its
// conformance window, into the canvas through a CWriterBase. analyze_sps
// reads one sequence parameter set with a header-only decoder, which is
// how every tile's format is checked before anything is decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>

#include "hevc_dec.h"

namespace xh {

class CLogBase;
class CWriterBase;

// What a sequence parameter set says about the pictures it describes.
// A parameter set the decoder could not read leaves format 0.
struct SpsFormat {
  int format = 0;  // chroma_format_idc
  std::int32_t width = 0, height = 0;  // coded
  std::int32_t cropped_width = 0, cropped_height = 0;  // within the conformance window
  int luma_bytes = 0, chroma_bytes = 0;
  bool full_range = false;
  // The VUI's colour description, when it has one.
  bool colour_described = false;
  std::uint8_t colour_primaries = 2;
  std::uint8_t transfer_characteristics = 2;
  std::uint8_t matrix_coefficients = 2;
};

// What every picture of a tile must be to go onto the canvas.
struct TileExpectation {
  int format = 1;  // chroma_format_idc of the canvas
  std::int32_t min_width = 0, min_height = 0;  // the part of the cell inside the image
};

class CZRDecode {
 public:
  CZRDecode(const std::uint8_t* data, std::int32_t length, CLogBase* log, CWriterBase* writer,
            TileExpectation expected);
  ~CZRDecode();
  CZRDecode(const CZRDecode&) = delete;
  CZRDecode& operator=(const CZRDecode&) = delete;

  // Reads `sps` (one start-coded unit) with a header-only decoder.
  static SpsFormat analyze_sps(const std::uint8_t* sps, std::size_t length, CLogBase* log);

  // Decodes the whole tile and writes its picture; raises Error when the
  // decoder fails, the tile yields no picture or more than one, or the
  // picture is damaged, of another format or too small for its cell.
  void run();
  std::int32_t decode_time_ms() const { return decode_time_ms_; }
  // After run() raised: whether the tile's coded data itself was found
  // damaged (the decoder concealed or lost coding tree units, or a tile
  // whose parameter sets it took yielded no picture), rather than holding
  // something this decoder does not take.
  bool found_damage() const { return damaged_; }

 private:
  static int32_t cb_rec_send(void* context, const tz7_Picture* picture, tz7_RecPictureInfo info);
  static int32_t cb_notify(void* context, tz7_Notification notification);

  void decode();
  void check(const char* call, hevc_error_t code);
  void processOutput();
  void check_picture(const tz7_Picture& picture, const tz7_RecPictureInfo& info);
  void writeFrame(const tz7_Picture& picture);

  std::deque<std::pair<const tz7_Picture*, tz7_RecPictureInfo>> queue_;
  MyHevcDecoder* decoder_ = nullptr;
  std::int32_t decode_time_ms_ = 0;
  const std::uint8_t* data_;
  std::int32_t length_;
  CLogBase* log_;
  HevcDecCallbacks callbacks_{};
  int pictures_ = 0;
  bool damaged_ = false;
  // The decoder refused a parameter set for a feature it does not take: a
  // missing picture is then no sign of damage.
  bool refused_feature_ = false;
  CWriterBase* writer_;
  TileExpectation expected_;
};

}  // namespace xh

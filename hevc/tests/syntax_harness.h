// The header parsers and the parameter-set store driven as the decoder
// drives them, one NAL unit at a time, without the rest of the decoder.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "hevc/memory/allocators.h"
#include "hevc/syntax/bitstream_reader.h"
#include "hevc/syntax/header_parser.h"
#include "hevc/syntax/parameter_set_store.h"
#include "hevc/tests/syntax_writer.h"

namespace hevc_test {

struct SliceResult {
  // activate's result, or the code of what parsing threw.
  hevc_error_t code = 0;
  // The PPS or its SPS was not stored: nothing but the start was read.
  bool missingSets = false;
  bool first = false;  // first_slice_segment_in_pic_flag
  SliceHeader header{};
  std::vector<uint64_t> entryPoints;
  // Where slice_segment_data() starts in the NAL unit.
  size_t dataOffset = 0;
};

class SyntaxHarness {
 public:
  SyntaxHarness();

  // A VPS, SPS or PPS: parsed and, unless refused, stored. The parser's
  // result, or the code of what it threw.
  hevc_error_t put(const std::vector<uint8_t>& nal);
  // Several units; the first result other than 0 or 0 for all.
  hevc_error_t putAll(const std::vector<std::vector<uint8_t>>& nals);
  SliceResult slice(const std::vector<uint8_t>& nal);

  wqkhevc::ParameterSetStore& store() { return *store_; }
  wqkhevc::HeaderParser& parser() { return parser_; }
  // The records of the last unit of each kind.
  tz7_Vps vps{};
  tz7_Sps sps{};
  tz7_Pps pps{};
  StRefPicSet sets[wqkhevc::kMaxShortTermRps]{};
  wqkhevc::ScalingListData lists{};

 private:
  wqkhevc::DecoderMemoryAllocator memory_;
  wqkhevc::EntropyBsReader reader_;
  wqkhevc::HeaderParser parser_{reader_};
  std::unique_ptr<wqkhevc::ParameterSetStore> store_;
};

// A VPS, SPS, PPS and one slice segment that names them.
struct TestStream {
  VpsSyntax vps;
  SpsSyntax sps;
  PpsSyntax pps;
  SliceSyntax slice;
};

// A 64x64 picture of 16x16 CTBs and a valid P slice (TRAIL_R, POC 1)
// predicting from the picture before it.
TestStream pSliceStream();
// Stores the stream's sets in a fresh harness and reads its slice.
SliceResult readSlice(const TestStream& stream);

// Parses one parameter set with a fresh parser and hands over the record.
tz7_Vps parseVps(const std::vector<uint8_t>& nal, hevc_error_t* result = nullptr);
tz7_Sps parseSps(const std::vector<uint8_t>& nal, hevc_error_t* result = nullptr);
tz7_Pps parsePps(const std::vector<uint8_t>& nal, hevc_error_t* result = nullptr);

}  // namespace hevc_test

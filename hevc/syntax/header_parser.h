// Parses the VPS, SPS, PPS and slice segment headers of a decoder from its
// NAL unit reader. One parser serves the whole decoder: it keeps the
// short-term reference picture sets of the SPS being parsed or used (later
// sets and the slice's own set are predicted from them) and the values of
// the SPS and PPS in use that the slice header's syntax depends on.
//
// Parse errors are exceptions (CorruptedBitstreamExpt, EmptyBitStreamException,
// CorruptedBitstreamRpsParamsException, or a bare hevc_error_t); the results
// returned are the warnings and refusals the parameter-set parsers report.
#pragma once

#include <cstdint>
#include <span>

#include "hevc/syntax/bitstream_reader.h"
#include "hevc/syntax/scaling_list.h"
#include "hevc/syntax/syntax_values.h"
#include "hevc_dec.h"

namespace wqkhevc {

inline constexpr int kMaxShortTermRps = 64;
inline constexpr int kMaxLongTermRefPicsSps = 16;
// The record keeps num_entry_point_offsets in 8 bits.
inline constexpr size_t kMaxEntryPoints = 255;

class HeaderParser {
 public:
  explicit HeaderParser(BitstreamReader& reader) : reader_(reader) {}

  // 0, or warning 9 when the stop bit is missing.
  hevc_error_t parseVps(tz7_Vps& vps);
  // 0, warning 10 (stop bit), -958 (chroma_format_idc above 3) or -945 (more
  // long-term candidates than the record holds). `lists` is written only
  // when the SPS carries scaling-list data.
  hevc_error_t parseSps(tz7_Sps& sps, StRefPicSet (&sets)[kMaxShortTermRps], ScalingListData& lists);
  // 0, warning 11 (stop bit), or a refusal: -929 and -928 (more tile
  // columns or rows than the record holds), -923 and -922 (chroma QP offset
  // list). A refused PPS is not stored.
  hevc_error_t parsePps(tz7_Pps& pps, ScalingListData& lists);

  // Clears the record and reads the start of a slice segment header;
  // returns first_slice_segment_in_pic_flag.
  bool parseSliceStart(SliceHeader& header, uint8_t nalType);
  // The rest of the header, after takeSps and takePps for the sets it names.
  // At most entryPoints.size() offsets (and never more than 255) are taken;
  // more is -917.
  void parseSliceRest(SliceHeader& header, std::span<uint64_t> entryPoints, uint8_t nalType, bool first);
  void parsePredWeightTable(int l0Entries, int l1Entries, PredWeightTable& table);
  // NumPicTotalCurr: the short-term and long-term entries the current
  // picture uses.
  static int numPicTotalCurr(const SliceHeader& header);

  void takeSps(const tz7_Sps& sps, const StRefPicSet* sets);
  void takePps(const tz7_Pps& pps);

  // Set `index` (0 to the SPS's count; the count itself for the slice's own
  // set). Predicted sets refer to the sets kept in this parser.
  void parseStRefPicSet(int index, StRefPicSet& set);
  void parseProfileTierLevel(ProfileTierLevel (&entries)[8], int maxSubLayers);
  void parseVui(VuiParameters& vui, int maxSubLayers);
  void parseHrd(HrdParameters& hrd, bool commonInfoPresent, int maxSubLayers);
  void parseScalingListData(ScalingListData& lists);

  // The payloadType and payloadSize of the next SEI message.
  void readSeiHeader(uint32_t& type, uint32_t& size);
  // Copies the first `capacity` bytes of a payload of `size` bytes into
  // `buffer` and skips the rest; true when another message follows.
  bool readSeiPayload(uint8_t* buffer, size_t capacity, uint32_t size);

 private:
  // What the slice header's syntax needs of the SPS in use.
  struct SpsValues {
    // The values below lie in the ranges validation accepts. When they do
    // not, the SPS is refused before any slice is decoded, and the slice
    // header is not read at all.
    bool usable = false;
    int log2MaxPocLsb = 0;
    bool longTermRefPics = false;
    CtbGeometry ctbs{};
    int addressBits = 0;
    int numShortTermRps = 0;
    int rpsIdxBits = 0;
    int numLongTermSps = 0;
    int ltIdxBits = 0;
    uint16_t ltUsed = 0;
    bool sao = false;
    bool temporalMvp = false;
    int chromaFormatIdc = 0;
    // Weighted prediction, luma then chroma.
    int offsetShift[2] = {};
    int offsetHalfRange[2] = {};
    int chromaWeightPrecision = 0;
  };

  // What the slice header's syntax needs of the PPS in use.
  struct PpsValues {
    bool usable = false;  // as for the SPS
    uint32_t flags = 0;
    int initQp = 0;
    int betaOffsetDiv2 = 0;
    int tcOffsetDiv2 = 0;
    int numRefIdxDefault[2] = {};
    int numExtraSliceHeaderBits = 0;
    bool chromaQpOffsetList = false;
  };

  void parseSubLayerHrd(SubLayerHrd& hrd, int cpbCount, bool subPicParameters);
  void parsePredictedRps(int index, StRefPicSet& set);
  void parseExplicitRps(StRefPicSet& set);
  void parseLongTermPictures(SliceHeader& header);
  void parseReferenceLists(SliceHeader& header);
  void parseDeblocking(SliceHeader& header);
  void parseEntryPoints(SliceHeader& header, std::span<uint64_t> entryPoints);
  void parseWeights(int entries, PredWeight (&list)[16], const PredWeightTable& table);
  hevc_error_t parsePpsRangeExtension(tz7_Pps& pps);
  // The stop bit of a parameter set: `warning` when it is missing.
  hevc_error_t stopBit(hevc_error_t warning);

  BitstreamReader& reader_;
  StRefPicSet sets_[kMaxShortTermRps + 1] = {};
  int numShortTermRps_ = 0;
  SpsValues sps_;
  PpsValues pps_;
};

}  // namespace wqkhevc

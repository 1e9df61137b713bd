// pred_weight_table() (H.265 7.3.6.3). Weights are kept on a log2
// denominator of 7 and offsets scaled to the sample bit depth, so that
// prediction needs neither the denominators nor the offset precision.
#include "hevc/syntax/header_parser.h"
#include "hevc/syntax/syntax_codes.h"

namespace wqkhevc {
namespace {

constexpr int kDenominatorLog2 = 7;
constexpr PredWeight kNoWeight = {128, 0, 128, 0, 128, 0};

int64_t clip(int64_t low, int64_t high, int64_t value) { return value < low ? low : value > high ? high : value; }

// delta_luma_weight and delta_chroma_weight lie in -128..127.
int32_t weightDelta(BitstreamReader& r) {
  const int32_t delta = r.readSe();
  if (delta < -128 || delta > 127) throw CorruptedBitstreamExpt();
  return delta;
}

}  // namespace

void HeaderParser::parsePredWeightTable(int l0Entries, int l1Entries, PredWeightTable& table) {
  table = PredWeightTable{};
  const uint32_t lumaDenom = reader_.readUe();
  if (lumaDenom >= 8) throw hevc_error_t{code::entropyError};
  table.luma_log2_weight_denom = static_cast<uint8_t>(lumaDenom);
  if (sps_.chromaFormatIdc != 0) {
    const int64_t chromaDenom = int64_t{lumaDenom} + reader_.readSe();
    if (chromaDenom < 0 || chromaDenom >= 8) throw hevc_error_t{code::entropyError};
    table.chroma_log2_weight_denom = static_cast<uint8_t>(chromaDenom);
  }
  parseWeights(l0Entries, table.list[0], table);
  if (l1Entries > 0) {
    parseWeights(l1Entries, table.list[1], table);
  } else {
    for (PredWeight& w : table.list[1]) w = kNoWeight;
  }
}

void HeaderParser::parseWeights(int entries, PredWeight (&list)[16], const PredWeightTable& table) {
  BitstreamReader& r = reader_;
  const bool chroma = sps_.chromaFormatIdc != 0;
  uint32_t lumaFlags = 0;
  uint32_t chromaFlags = 0;
  for (int i = 0; i < entries; ++i) lumaFlags |= r.readBit() << i;
  if (chroma) {
    for (int i = 0; i < entries; ++i) chromaFlags |= r.readBit() << i;
  }
  const int lumaScale = 1 << (kDenominatorLog2 - table.luma_log2_weight_denom);
  const int chromaScale = 1 << (kDenominatorLog2 - table.chroma_log2_weight_denom);
  const int64_t halfY = sps_.offsetHalfRange[0];
  const int64_t halfC = sps_.offsetHalfRange[1];
  for (int i = 0; i < 16; ++i) {
    PredWeight& w = list[i];
    w = kNoWeight;
    if (lumaFlags & (1u << i)) {
      w.luma_weight = static_cast<int16_t>(128 + weightDelta(r) * lumaScale);
      const int64_t offset = clip(-halfY, halfY - 1, r.readSe());
      w.luma_offset = static_cast<int16_t>(offset * (1 << sps_.offsetShift[0]));
    }
    if (chromaFlags & (1u << i)) {
      int16_t* pairs[2][2] = {{&w.cb_weight, &w.cb_offset}, {&w.cr_weight, &w.cr_offset}};
      for (auto& [weight, offset] : pairs) {
        *weight = static_cast<int16_t>(128 + weightDelta(r) * chromaScale);
        // The standard's (halfC * ChromaWeight) >> ChromaLog2WeightDenom,
        // with the weight already on the denominator of 7.
        const int64_t predicted = int64_t{*weight} << sps_.chromaWeightPrecision;
        const int64_t value = clip(-halfC, halfC - 1, halfC + r.readSe() - predicted);
        *offset = static_cast<int16_t>(value * (1 << sps_.offsetShift[1]));
      }
    }
  }
}

}  // namespace wqkhevc

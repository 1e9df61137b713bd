// pic_parameter_set_rbsp() and pps_range_extension() (H.265 7.3.2.3).
#include "hevc/syntax/header_parser.h"
#include "hevc/syntax/syntax_codes.h"

namespace wqkhevc {
namespace {

// Compared with the coded length minus 1, so values 0 to 5 pass and a list has one to six entries.
constexpr int kMaxChromaQpOffsetListLength = 6;
constexpr int32_t kMaxChromaQpOffset = 12;

}  // namespace

// Reads the syntax elements in bitstream order into a cleared record, gathering the flags in a
// local word. Most range checks are left to validatePps, which has the SPS at hand; only what the
// record cannot hold, or a bad chroma QP offset list, is refused here. A refusal returns before
// takePps, so the parser keeps the PPS values it had.
hevc_error_t HeaderParser::parsePps(tz7_Pps& pps, ScalingListData& lists) {
  BitstreamReader& r = reader_;
  pps = tz7_Pps{};
  // Both inferred 1 when absent (H.265 7.4.3.3).
  uint32_t flags = TZ7_PPS_UNIFORM_SPACING | TZ7_PPS_LOOP_FILTER_ACROSS_TILES;
  // Clears the bit as well as setting it, because a coded 0 must override a flag that starts out
  // inferred as 1.
  const auto flag = [&](uint32_t bit) {
    const bool set = r.readFlag();
    flags = set ? flags | bit : flags & ~bit;
    return set;
  };
  pps.id = saturate<uint8_t>(r.readUe());
  pps.sps_id = saturate<uint8_t>(r.readUe());
  flag(TZ7_PPS_DEPENDENT_SLICE_SEGMENTS);
  flag(TZ7_PPS_OUTPUT_FLAG_PRESENT);
  pps.num_extra_slice_header_bits = static_cast<uint8_t>(r.readBits(3));
  flag(TZ7_PPS_SIGN_DATA_HIDING);
  flag(TZ7_PPS_CABAC_INIT_PRESENT);
  // The sum is taken in 64 bits: a ue(v) of 0xffffffff plus 1 would otherwise wrap to 0.
  pps.num_ref_idx_l0_default = saturate<int32_t>(uint64_t{r.readUe()} + 1);
  pps.num_ref_idx_l1_default = saturate<int32_t>(uint64_t{r.readUe()} + 1);
  pps.init_qp = saturateSigned<int8_t>(int64_t{r.readSe()} + 26);
  flag(TZ7_PPS_CONSTRAINED_INTRA_PRED);
  flag(TZ7_PPS_TRANSFORM_SKIP);
  if (flag(TZ7_PPS_CU_QP_DELTA)) pps.diff_cu_qp_delta_depth = saturate<uint8_t>(r.readUe());
  pps.cb_qp_offset = saturateSigned<int8_t>(r.readSe());
  pps.cr_qp_offset = saturateSigned<int8_t>(r.readSe());
  flag(TZ7_PPS_SLICE_CHROMA_QP_OFFSETS);
  flag(TZ7_PPS_WEIGHTED_PRED);
  flag(TZ7_PPS_WEIGHTED_BIPRED);
  flag(TZ7_PPS_TRANSQUANT_BYPASS);
  const bool tiles = flag(TZ7_PPS_TILES);
  flag(TZ7_PPS_ENTROPY_CODING_SYNC);

  pps.num_tile_columns = 1;
  pps.num_tile_rows = 1;
  if (tiles) {
    // The record holds the sizes of 21 columns and 24 rows (the level
    // limits are 20 and 22): more cannot be kept, so the PPS is refused.
    const uint32_t columnsMinus1 = r.readUe();
    if (columnsMinus1 >= TZ7_MAX_TILE_COLUMNS) return code::tileColumns;
    const uint32_t rowsMinus1 = r.readUe();
    if (rowsMinus1 >= TZ7_MAX_TILE_ROWS) return code::tileRows;
    // Both counts were bounded above, so the narrowing casts lose nothing.
    pps.num_tile_columns = static_cast<uint8_t>(columnsMinus1 + 1);
    pps.num_tile_rows = static_cast<uint8_t>(rowsMinus1 + 1);
    if (!flag(TZ7_PPS_UNIFORM_SPACING)) {
      // The last column and row have no coded size, since they take what remains: three columns
      // bring two widths. validatePps checks that at least one CTB remains.
      for (uint32_t i = 0; i < columnsMinus1; ++i) pps.column_width[i] = saturate<uint16_t>(uint64_t{r.readUe()} + 1);
      for (uint32_t i = 0; i < rowsMinus1; ++i) pps.row_height[i] = saturate<uint16_t>(uint64_t{r.readUe()} + 1);
    }
    // With a single tile the flag is not in the bitstream, and reading it would shift every later
    // element by one bit; it stays inferred as 1.
    if (columnsMinus1 > 0 || rowsMinus1 > 0) flag(TZ7_PPS_LOOP_FILTER_ACROSS_TILES);
  }
  flag(TZ7_PPS_LOOP_FILTER_ACROSS_SLICES);
  if (flag(TZ7_PPS_DEBLOCKING_CONTROL)) {
    flag(TZ7_PPS_DEBLOCKING_OVERRIDE_ENABLED);
    if (!flag(TZ7_PPS_DEBLOCKING_DISABLED)) {
      pps.beta_offset_div2 = r.readSe();
      pps.tc_offset_div2 = r.readSe();
    }
  }
  if (flag(TZ7_PPS_SCALING_LIST_DATA)) parseScalingListData(lists);
  flag(TZ7_PPS_LISTS_MODIFICATION);
  pps.log2_parallel_merge_level = saturate<int32_t>(uint64_t{r.readUe()} + 2);
  flag(TZ7_PPS_SLICE_HEADER_EXTENSION);
  if (flag(TZ7_PPS_EXTENSION_PRESENT)) {
    flag(TZ7_PPS_RANGE_EXTENSION);
    pps.extension_bits = static_cast<uint8_t>(r.readBits(7));
  }
  // Must come before the range extension, whose parser tests pps.flags for transform skip.
  pps.flags = flags;
  if (flags & TZ7_PPS_RANGE_EXTENSION) {
    if (const hevc_error_t refused = parsePpsRangeExtension(pps); refused != HEVC_OK) return refused;
  }

  // With other extensions their data follows, which this decoder skips.
  const hevc_error_t result = pps.extension_bits == 0 ? stopBit(code::ppsStopBit) : HEVC_OK;
  r.byteAlign();
  // Reached with a missing stop bit too: that is only a warning, and the PPS stays usable.
  takePps(pps);
  return result;
}

// Works on a record whose flags are already stored. A refusal leaves the list partly filled, which
// does no harm because parsePps passes the refusal on and the PPS is not stored.
hevc_error_t HeaderParser::parsePpsRangeExtension(tz7_Pps& pps) {
  BitstreamReader& r = reader_;
  PpsRangeExtension& range = pps.range;
  if (pps.flags & TZ7_PPS_TRANSFORM_SKIP) range.log2_max_transform_skip_block_size_minus2 = saturate<uint8_t>(r.readUe());
  if (r.readFlag()) range.flags |= TZ7_PPS_CROSS_COMPONENT_PREDICTION;
  if (r.readFlag()) {
    range.flags |= TZ7_PPS_CHROMA_QP_OFFSET_LIST;
    range.diff_cu_chroma_qp_offset_depth = saturate<int32_t>(r.readUe());
    const uint32_t lengthMinus1 = r.readUe();
    if (lengthMinus1 >= kMaxChromaQpOffsetListLength) return code::chromaQpOffsetListLength;
    range.chroma_qp_offset_list_len_minus1 = static_cast<uint8_t>(lengthMinus1);
    for (uint32_t i = 0; i <= lengthMinus1; ++i) {
      const int32_t cb = r.readSe();
      const int32_t cr = r.readSe();
      // The pair is checked at full width, before the casts: 256 narrowed to int8_t would become 0
      // and pass as a valid offset.
      if (cb < -kMaxChromaQpOffset || cb > kMaxChromaQpOffset || cr < -kMaxChromaQpOffset || cr > kMaxChromaQpOffset) {
        return code::chromaQpOffsetListValue;
      }
      range.cb_qp_offset_list[i] = static_cast<int8_t>(cb);
      range.cr_qp_offset_list[i] = static_cast<int8_t>(cr);
    }
  }
  // The upper bound depends on the SPS's bit depth, so validatePps applies it: at 12 bits a scale
  // of up to 2 is accepted, at 8 bits only 0.
  range.log2_sao_offset_scale_luma = saturate<uint8_t>(r.readUe());
  range.log2_sao_offset_scale_chroma = saturate<uint8_t>(r.readUe());
  return HEVC_OK;
}

}  // namespace wqkhevc

// slice_segment_header() (H.265 7.3.6.1 and 7.3.6.2), and the values of
// the SPS and PPS in use that its syntax depends on.
#include <bit>
#include <cstring>

#include "hevc/syntax/header_parser.h"
#include "hevc/syntax/syntax_codes.h"

namespace wqkhevc {
namespace {

constexpr int kMaxReferences = 16;

bool isIdr(uint8_t nalType) { return nalType == 19 || nalType == 20; }

// num_ref_idx_lX_active_minus1 + 1. The reference lists hold 16 entries:
// a larger count is refused here, before any list entry is read.
uint8_t activeReferences(uint32_t minus1, hevc_error_t refusal) {
  if (minus1 >= kMaxReferences) throw hevc_error_t{refusal};
  return static_cast<uint8_t>(minus1 + 1);
}

// The used bits of `count` entries of a 16-bit set.
uint16_t lowBits(int count) { return count >= 16 ? 0xffff : static_cast<uint16_t>((1u << count) - 1); }

}  // namespace

void HeaderParser::takeSps(const tz7_Sps& sps, const StRefPicSet* sets) {
  numShortTermRps_ = sps.num_short_term_rps < kMaxShortTermRps ? sps.num_short_term_rps : kMaxShortTermRps;
  if (sets != nullptr) std::memcpy(sets_, sets, sizeof(StRefPicSet) * numShortTermRps_);
  SpsValues v;
  v.usable = sps.log2_max_poc_lsb >= 4 && sps.log2_max_poc_lsb <= 16 && sps.log2_ctb >= 4 && sps.log2_ctb <= 6 &&
             sps.bit_depth_luma >= 8 && sps.bit_depth_luma <= 14 && sps.bit_depth_chroma >= 8 &&
             sps.bit_depth_chroma <= 14 && sps.num_short_term_rps <= kMaxShortTermRps &&
             sps.num_long_term_sps <= kMaxLongTermRefPicsSps;
  if (!v.usable) {
    sps_ = v;
    return;
  }
  v.log2MaxPocLsb = sps.log2_max_poc_lsb;
  v.longTermRefPics = sps.flags & TZ7_SPS_LONG_TERM_REF_PICS;
  v.ctbs = ctbGeometry(sps);
  v.addressBits = ceilLog2(v.ctbs.sizeInCtbs());
  v.numShortTermRps = sps.num_short_term_rps;
  v.rpsIdxBits = ceilLog2(sps.num_short_term_rps);
  v.numLongTermSps = sps.num_long_term_sps;
  v.ltIdxBits = ceilLog2(sps.num_long_term_sps);
  v.ltUsed = sps.lt_used;
  v.sao = sps.flags & TZ7_SPS_SAO;
  v.temporalMvp = sps.flags & TZ7_SPS_TEMPORAL_MVP;
  v.chromaFormatIdc = sps.chroma_format_idc;
  const int depthAbove8[2] = {sps.bit_depth_luma - 8, sps.bit_depth_chroma - 8};
  const bool highPrecision = sps.range_flags & TZ7_SPS_HIGH_PRECISION_OFFSETS;
  for (int c = 0; c < 2; ++c) {
    v.offsetShift[c] = highPrecision ? 0 : depthAbove8[c];
    v.offsetHalfRange[c] = highPrecision ? 128 << depthAbove8[c] : 128;
  }
  v.chromaWeightPrecision = highPrecision ? depthAbove8[1] : 0;
  sps_ = v;
}

void HeaderParser::takePps(const tz7_Pps& pps) {
  PpsValues v;
  v.usable = pps.num_ref_idx_l0_default >= 1 && pps.num_ref_idx_l0_default <= kMaxReferences &&
             pps.num_ref_idx_l1_default >= 1 && pps.num_ref_idx_l1_default <= kMaxReferences;
  v.flags = pps.flags;
  v.initQp = pps.init_qp;
  v.betaOffsetDiv2 = pps.beta_offset_div2;
  v.tcOffsetDiv2 = pps.tc_offset_div2;
  v.numRefIdxDefault[0] = pps.num_ref_idx_l0_default;
  v.numRefIdxDefault[1] = pps.num_ref_idx_l1_default;
  v.numExtraSliceHeaderBits = pps.num_extra_slice_header_bits;
  v.chromaQpOffsetList = (pps.flags & TZ7_PPS_RANGE_EXTENSION) && (pps.range.flags & TZ7_PPS_CHROMA_QP_OFFSET_LIST);
  pps_ = v;
}

bool HeaderParser::parseSliceStart(SliceHeader& header, uint8_t nalType) {
  header = SliceHeader{};
  const bool first = reader_.readFlag();
  if (nalType >= 16 && nalType <= 23 && reader_.readFlag()) header.flags |= TZ7_SLICE_NO_OUTPUT_OF_PRIOR_PICS;
  header.pps_id = saturate<uint8_t>(reader_.readUe());
  return first;
}

int HeaderParser::numPicTotalCurr(const SliceHeader& header) {
  const StRefPicSet& rps = header.rps;
  const int shortTerm = std::popcount(static_cast<uint16_t>(rps.used & lowBits(rps.num_negative + rps.num_positive)));
  const int longTerm =
      std::popcount(static_cast<uint16_t>(header.lt_used & lowBits(header.num_long_term_sps + header.num_long_term_pics)));
  return shortTerm + longTerm;
}

void HeaderParser::parseSliceRest(SliceHeader& header, std::span<uint64_t> entryPoints, uint8_t nalType, bool first) {
  // A set with values out of range is refused when the slice activates it;
  // its values cannot guide the reading of the header.
  if (!sps_.usable || !pps_.usable) return;
  BitstreamReader& r = reader_;
  const uint32_t pps = pps_.flags;
  bool dependent = false;
  if (!first) {
    if (pps & TZ7_PPS_DEPENDENT_SLICE_SEGMENTS) dependent = r.readFlag();
    if (dependent) header.flags |= TZ7_SLICE_DEPENDENT;
    header.segment_address = r.readBits(sps_.addressBits);
  }
  if (!dependent) {
    r.readBits(pps_.numExtraSliceHeaderBits);
    header.slice_type = r.readUe();
    if (!(pps & TZ7_PPS_OUTPUT_FLAG_PRESENT) || r.readFlag()) header.flags |= TZ7_SLICE_PIC_OUTPUT;
    if (!isIdr(nalType)) {
      header.poc_lsb = r.readBits(sps_.log2MaxPocLsb);
      if (r.readFlag()) {
        header.flags |= TZ7_SLICE_SHORT_TERM_RPS_SPS;
        header.short_term_rps_idx = static_cast<uint8_t>(r.readBits(sps_.rpsIdxBits));
        // The SPS's set, for NumPicTotalCurr below; an index beyond the
        // SPS's sets is refused when the slice activates.
        if (header.short_term_rps_idx < sps_.numShortTermRps) header.rps = sets_[header.short_term_rps_idx];
      } else {
        parseStRefPicSet(sps_.numShortTermRps, header.rps);
      }
      if (sps_.longTermRefPics) parseLongTermPictures(header);
      if (sps_.temporalMvp && r.readFlag()) header.flags |= TZ7_SLICE_TEMPORAL_MVP;
    }
    if (sps_.sao) {
      if (r.readFlag()) header.flags |= TZ7_SLICE_SAO_LUMA;
      if (sps_.chromaFormatIdc != 0 && r.readFlag()) header.flags |= TZ7_SLICE_SAO_CHROMA;
    }
    if (header.slice_type == TZ7_SLICE_P || header.slice_type == TZ7_SLICE_B) parseReferenceLists(header);
    header.slice_qp = saturateSigned<int32_t>(int64_t{pps_.initQp} + r.readSe());
    if (pps & TZ7_PPS_SLICE_CHROMA_QP_OFFSETS) {
      header.cb_qp_offset = saturateSigned<int8_t>(r.readSe());
      header.cr_qp_offset = saturateSigned<int8_t>(r.readSe());
    }
    if (pps_.chromaQpOffsetList && r.readFlag()) header.flags |= TZ7_SLICE_CU_CHROMA_QP_OFFSET;
    parseDeblocking(header);
    // When absent the flag takes the PPS's value (H.265 7.4.7.1).
    bool acrossSlices = pps & TZ7_PPS_LOOP_FILTER_ACROSS_SLICES;
    const bool filtered = (header.flags & (TZ7_SLICE_SAO_LUMA | TZ7_SLICE_SAO_CHROMA)) ||
                          !(header.flags & TZ7_SLICE_DEBLOCKING_DISABLED);
    if (acrossSlices && filtered) acrossSlices = r.readFlag();
    if (acrossSlices) header.flags |= TZ7_SLICE_LOOP_FILTER_ACROSS_SLICES;
  }
  if (pps & (TZ7_PPS_TILES | TZ7_PPS_ENTROPY_CODING_SYNC)) parseEntryPoints(header, entryPoints);
  if (pps & TZ7_PPS_SLICE_HEADER_EXTENSION) {
    const uint64_t length = r.readUe();
    for (uint64_t i = 0; i < length; ++i) r.readBits(8);
  }
  // byte_alignment(): a one bit, then zero bits up to the byte boundary.
  if (r.readBit() != 1) throw CorruptedBitstreamExpt();
  r.byteAlign();
}

void HeaderParser::parseLongTermPictures(SliceHeader& header) {
  BitstreamReader& r = reader_;
  const uint64_t fromSps = sps_.numLongTermSps > 0 ? r.readUe() : 0;
  const uint64_t own = r.readUe();
  if (fromSps + own > kMaxReferences) throw CorruptedBitstreamExpt();
  header.num_long_term_sps = static_cast<uint8_t>(fromSps);
  header.num_long_term_pics = static_cast<int32_t>(own);
  for (int i = 0; i < static_cast<int>(fromSps + own); ++i) {
    const uint16_t bit = static_cast<uint16_t>(1 << i);
    if (i < static_cast<int>(fromSps)) {
      // The index must name one of the SPS's candidates.
      const uint32_t index = r.readBits(sps_.ltIdxBits);
      if (index >= static_cast<uint32_t>(sps_.numLongTermSps)) throw CorruptedBitstreamExpt();
      header.lt_idx_sps[i] = static_cast<uint8_t>(index);
      if (sps_.ltUsed & (1 << index)) header.lt_used |= bit;
    } else {
      header.poc_lsb_lt[i] = static_cast<uint16_t>(r.readBits(sps_.log2MaxPocLsb));
      if (r.readFlag()) header.lt_used |= bit;
    }
    if (r.readFlag()) {
      header.lt_msb_present |= bit;
      header.delta_poc_msb_cycle_lt[i] = saturate<int16_t>(r.readUe());
    }
  }
}

void HeaderParser::parseReferenceLists(SliceHeader& header) {
  BitstreamReader& r = reader_;
  const bool b = header.slice_type == TZ7_SLICE_B;
  header.num_ref_idx_l0_active = static_cast<uint8_t>(pps_.numRefIdxDefault[0]);
  if (b) header.num_ref_idx_l1_active = static_cast<uint8_t>(pps_.numRefIdxDefault[1]);
  if (r.readFlag()) {
    header.flags |= TZ7_SLICE_NUM_REF_IDX_OVERRIDE;
    header.num_ref_idx_l0_active = activeReferences(r.readUe(), code::refIdxL0Active);
    if (b) header.num_ref_idx_l1_active = activeReferences(r.readUe(), code::refIdxL1Active);
  }

  const int total = numPicTotalCurr(header);
  if ((pps_.flags & TZ7_PPS_LISTS_MODIFICATION) && total > 1) {
    // list_entry_lX indexes the total list: every entry must fall inside it.
    const int bits = ceilLog2(total);
    const auto readList = [&](uint8_t (&entries)[16], int count) {
      for (int i = 0; i < count; ++i) {
        const uint32_t entry = r.readBits(bits);
        if (entry >= static_cast<uint32_t>(total)) throw CorruptedBitstreamExpt();
        entries[i] = static_cast<uint8_t>(entry);
      }
    };
    if (r.readFlag()) {
      header.flags |= TZ7_SLICE_LIST_MODIFICATION_L0;
      readList(header.list_entry_l0, header.num_ref_idx_l0_active);
    }
    if (b && r.readFlag()) {
      header.flags |= TZ7_SLICE_LIST_MODIFICATION_L1;
      readList(header.list_entry_l1, header.num_ref_idx_l1_active);
    }
  }
  if (b && r.readFlag()) header.flags |= TZ7_SLICE_MVD_L1_ZERO;
  if ((pps_.flags & TZ7_PPS_CABAC_INIT_PRESENT) && r.readFlag()) header.flags |= TZ7_SLICE_CABAC_INIT;
  // collocated_from_l0_flag is 1 unless a B slice says otherwise.
  bool fromL0 = true;
  if (header.flags & TZ7_SLICE_TEMPORAL_MVP) {
    if (b) fromL0 = r.readFlag();
    const int collocatedCount = fromL0 ? header.num_ref_idx_l0_active : header.num_ref_idx_l1_active;
    if (collocatedCount > 1) header.collocated_ref_idx = r.readUe();
  }
  if (fromL0) header.flags |= TZ7_SLICE_COLLOCATED_FROM_L0;
  const bool weighted = b ? (pps_.flags & TZ7_PPS_WEIGHTED_BIPRED) : (pps_.flags & TZ7_PPS_WEIGHTED_PRED);
  if (weighted) parsePredWeightTable(header.num_ref_idx_l0_active, header.num_ref_idx_l1_active, header.pred_weight);
  header.max_num_merge_cand = saturateSigned<int8_t>(5 - int64_t{r.readUe()});
}

void HeaderParser::parseDeblocking(SliceHeader& header) {
  const uint32_t pps = pps_.flags;
  if (!(pps & TZ7_PPS_DEBLOCKING_CONTROL)) return;
  bool disabled = pps & TZ7_PPS_DEBLOCKING_DISABLED;
  header.beta_offset_div2 = pps_.betaOffsetDiv2;
  header.tc_offset_div2 = pps_.tcOffsetDiv2;
  if ((pps & TZ7_PPS_DEBLOCKING_OVERRIDE_ENABLED) && reader_.readFlag()) {
    header.flags |= TZ7_SLICE_DEBLOCKING_OVERRIDE;
    disabled = reader_.readFlag();
    if (!disabled) {
      header.beta_offset_div2 = reader_.readSe();
      header.tc_offset_div2 = reader_.readSe();
    }
  }
  if (disabled) header.flags |= TZ7_SLICE_DEBLOCKING_DISABLED;
}

void HeaderParser::parseEntryPoints(SliceHeader& header, std::span<uint64_t> entryPoints) {
  const uint32_t count = reader_.readUe();
  const size_t room = entryPoints.size() < kMaxEntryPoints ? entryPoints.size() : kMaxEntryPoints;
  if (count > room) throw hevc_error_t{code::sliceSyntax};
  header.num_entry_points = static_cast<uint8_t>(count);
  if (count == 0) return;
  // Offsets are at most 32 bits long.
  const uint32_t lengthMinus1 = reader_.readUe();
  if (lengthMinus1 > 31) throw CorruptedBitstreamExpt();
  for (uint32_t i = 0; i < count; ++i) entryPoints[i] = uint64_t{reader_.readBits(static_cast<int>(lengthMinus1) + 1)} + 1;
}

}  // namespace wqkhevc

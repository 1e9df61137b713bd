/*
 * Drives one reader, one header parser and one parameter-set store over single NAL units and turns
 * thrown exceptions into result codes. put parses a set and stores it, and slice later looks the
 * sets up by the ids in the slice header, so a stream's sets have to be put before its slices. The
 * free functions at the end use a fresh reader and parser for each call and share nothing.
 */
#include "hevc/tests/syntax_harness.h"

#include "hevc/base/result_codes.h"
#include "hevc/memory/default_callbacks.h"

namespace hevc_test {

using namespace wqkhevc;

SyntaxHarness::SyntaxHarness()
    : memory_(nullptr, MemAllocatorCBs{&defaultMemAlloc, &defaultMemFree}),
      store_(std::make_unique<ParameterSetStore>(memory_)) {}

hevc_error_t SyntaxHarness::put(const std::vector<uint8_t>& nal) {
  try {
    reader_.reset(nal.data(), nal.size(), true);
    switch (reader_.readNalHeader().type) {
      case 32: {
        const hevc_error_t parsed = parser_.parseVps(vps);
        const hevc_error_t stored = store_->storeVps(vps);
        return stored != HEVC_OK ? stored : parsed;
      }
      case 33: {
        const hevc_error_t parsed = parser_.parseSps(sps, sets, lists);
        // A negative code ends here and leaves the store untouched. A positive one is still
        // returned, but only if storing succeeds.
        if (parsed < 0) return parsed;
        const hevc_error_t stored = store_->storeSps(sps, sets, lists);
        return stored != HEVC_OK ? stored : parsed;
      }
      case 34: {
        const hevc_error_t parsed = parser_.parsePps(pps, lists);
        if (parsed < 0) return parsed;
        const hevc_error_t stored = store_->storePps(pps, lists);
        return stored != HEVC_OK ? stored : parsed;
      }
      default:
        return HEVC_ERR_ARGUMENT;
    }
  } catch (...) {
    return currentExceptionCode(-868);
  }
}

hevc_error_t SyntaxHarness::putAll(const std::vector<std::vector<uint8_t>>& nals) {
  hevc_error_t first = HEVC_OK;
  for (const auto& nal : nals) {
    const hevc_error_t result = put(nal);
    // Later units are parsed even after a failure; only the first nonzero result is kept.
    if (first == HEVC_OK) first = result;
  }
  return first;
}

SliceResult SyntaxHarness::slice(const std::vector<uint8_t>& nal) {
  SliceResult result;
  // The parser writes into this buffer, so it starts at the largest size and shrinks to the
  // header's count at the end. The early return for missing sets leaves it at full size.
  result.entryPoints.resize(kMaxEntryPoints);
  try {
    reader_.reset(nal.data(), nal.size(), true);
    const uint8_t type = reader_.readNalHeader().type;
    const bool first = parser_.parseSliceStart(result.header, type);
    result.first = first;
    // The start of the header yields the PPS id, and the PPS names the SPS. Both must reach the
    // parser before parseSliceRest, since they decide which fields the rest contains.
    const tz7_Pps* pps = store_->ppsAt(result.header.pps_id);
    const tz7_Sps* sps = pps != nullptr ? store_->spsAt(pps->sps_id) : nullptr;
    if (sps == nullptr) {
      result.missingSets = true;
      return result;
    }
    parser_.takeSps(*sps, store_->rpsOf(sps->id));
    parser_.takePps(*pps);
    parser_.parseSliceRest(result.header, result.entryPoints, type, first);
    result.dataOffset = static_cast<size_t>(reader_.position() - nal.data());
    result.code = store_->activate(result.header, type);
  } catch (...) {
    result.code = currentExceptionCode(-868);
  }
  result.entryPoints.resize(result.header.num_entry_points);
  return result;
}

TestStream pSliceStream() {
  TestStream s;
  s.slice.slice_type = 1;
  s.slice.slice_pic_order_cnt_lsb = 1;
  // POC 1 with a delta of -1 refers to the picture with POC 0.
  s.slice.st_ref_pic_set = explicitRps({-1});
  return s;
}

SliceResult readSlice(const TestStream& stream) {
  SyntaxHarness h;
  // The result is not looked at: an SPS or PPS that was not stored shows up as missingSets in the
  // slice's result.
  h.putAll({writeVps(stream.vps), writeSps(stream.sps), writePps(stream.pps)});
  return h.slice(writeSlice(stream.slice, stream.sps, stream.pps));
}

namespace {

template <class Record, class Parse>
Record parseOne(const std::vector<uint8_t>& nal, hevc_error_t* result, Parse parse) {
  EntropyBsReader reader(nal.data(), nal.size(), true, true);
  HeaderParser parser(reader);
  reader.readNalHeader();
  // Zeroed first, so fields the parser does not reach read as zero.
  Record record{};
  const hevc_error_t code = parse(parser, record);
  if (result != nullptr) *result = code;
  return record;
}

}  // namespace

tz7_Vps parseVps(const std::vector<uint8_t>& nal, hevc_error_t* result) {
  return parseOne<tz7_Vps>(nal, result, [](HeaderParser& p, tz7_Vps& v) { return p.parseVps(v); });
}

tz7_Sps parseSps(const std::vector<uint8_t>& nal, hevc_error_t* result) {
  return parseOne<tz7_Sps>(nal, result, [](HeaderParser& p, tz7_Sps& s) {
    // Scratch output that parseSps needs; only the SPS record is handed back.
    StRefPicSet sets[kMaxShortTermRps];
    ScalingListData lists;
    return p.parseSps(s, sets, lists);
  });
}

tz7_Pps parsePps(const std::vector<uint8_t>& nal, hevc_error_t* result) {
  return parseOne<tz7_Pps>(nal, result, [](HeaderParser& p, tz7_Pps& s) {
    ScalingListData lists;
    return p.parsePps(s, lists);
  });
}

}  // namespace hevc_test

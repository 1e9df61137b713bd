// st_ref_pic_set() (H.265 7.3.7, semantics 7.4.8). Every count and delta is
// bounded before it is stored: the record holds 16 entries of 16 bits.
#include <algorithm>
#include <cstdlib>

#include "hevc/syntax/header_parser.h"

namespace wqkhevc {
namespace {

constexpr int kMaxEntries = 16;
constexpr uint32_t kMaxDeltaMinus1 = 32767;

int16_t checkedDelta(int64_t delta) {
  if (delta < INT16_MIN || delta > INT16_MAX) throw CorruptedBitstreamRpsParamsException();
  return static_cast<int16_t>(delta);
}

}  // namespace

void HeaderParser::parseStRefPicSet(int index, StRefPicSet& set) {
  set = StRefPicSet{};
  set.delta_idx = 1;
  if (index != 0 && reader_.readFlag()) {
    parsePredictedRps(index, set);
  } else {
    parseExplicitRps(set);
  }
  sets_[index] = set;
}

void HeaderParser::parsePredictedRps(int index, StRefPicSet& set) {
  set.flags |= TZ7_RPS_INTER_PREDICTED;
  if (index == numShortTermRps_) {
    // Only the slice's own set names its reference; it must be one of the
    // SPS's sets.
    const uint32_t deltaIdxMinus1 = reader_.readUe();
    if (deltaIdxMinus1 >= static_cast<uint32_t>(index)) throw CorruptedBitstreamRpsParamsException();
    set.delta_idx = static_cast<uint16_t>(deltaIdxMinus1 + 1);
  }
  const StRefPicSet& reference = sets_[index - set.delta_idx];
  const int referenceCount = reference.num_negative + reference.num_positive;
  if (referenceCount > kMaxEntries - 1) throw CorruptedBitstreamRpsParamsException();

  const bool negative = reader_.readFlag();
  const uint32_t absMinus1 = reader_.readUe();
  if (absMinus1 > kMaxDeltaMinus1) throw CorruptedBitstreamRpsParamsException();
  const int64_t deltaRps = negative ? -(int64_t{absMinus1} + 1) : int64_t{absMinus1} + 1;
  set.delta_rps = checkedDelta(deltaRps);

  struct Entry {
    int16_t delta;
    bool used;
  };
  Entry kept[kMaxEntries];
  int count = 0;
  for (int j = 0; j <= referenceCount; ++j) {
    const bool used = reader_.readFlag();
    const bool useDelta = used || reader_.readFlag();
    set.ref_flags[j] = used ? TZ7_RPS_REF_USED : useDelta ? TZ7_RPS_REF_DELTA_ONLY : 0;
    if (!useDelta) continue;
    const int64_t base = j < referenceCount ? reference.delta_poc[j] : 0;
    kept[count++] = {checkedDelta(base + deltaRps), used};
  }
  set.num_ref_flags = static_cast<uint8_t>(referenceCount + 1);

  // Ascending, then the negative deltas nearest first.
  std::stable_sort(kept, kept + count, [](const Entry& a, const Entry& b) { return a.delta < b.delta; });
  const int negatives = static_cast<int>(std::count_if(kept, kept + count, [](const Entry& e) { return e.delta < 0; }));
  std::reverse(kept, kept + negatives);
  set.num_negative = static_cast<uint8_t>(negatives);
  set.num_positive = static_cast<uint8_t>(count - negatives);
  for (int i = 0; i < count; ++i) {
    set.delta_poc[i] = kept[i].delta;
    if (kept[i].used) set.used |= static_cast<uint16_t>(1 << i);
  }
}

void HeaderParser::parseExplicitRps(StRefPicSet& set) {
  const uint64_t negatives = reader_.readUe();
  const uint64_t positives = reader_.readUe();
  if (negatives + positives > kMaxEntries - 1) throw CorruptedBitstreamRpsParamsException();
  set.num_negative = static_cast<uint8_t>(negatives);
  set.num_positive = static_cast<uint8_t>(positives);
  int i = 0;
  for (int64_t poc = 0; i < set.num_negative; ++i) {
    const uint32_t deltaMinus1 = reader_.readUe();
    if (deltaMinus1 > kMaxDeltaMinus1) throw CorruptedBitstreamRpsParamsException();
    poc -= int64_t{deltaMinus1} + 1;
    set.delta_poc[i] = checkedDelta(poc);
    if (reader_.readFlag()) set.used |= static_cast<uint16_t>(1 << i);
  }
  for (int64_t poc = 0; i < set.num_negative + set.num_positive; ++i) {
    const uint32_t deltaMinus1 = reader_.readUe();
    if (deltaMinus1 > kMaxDeltaMinus1) throw CorruptedBitstreamRpsParamsException();
    poc += int64_t{deltaMinus1} + 1;
    set.delta_poc[i] = checkedDelta(poc);
    if (reader_.readFlag()) set.used |= static_cast<uint16_t>(1 << i);
  }
}

}  // namespace wqkhevc

/*
 * Holds the decoded pictures that later ones may refer to and derives reference lists from them.
 * Filled slots stay in order of arrival, oldest first and without gaps. applyRps() matches a slice
 * header's reference picture set against the slots, drops the pictures it does not need, and
 * leaves the usable ones in current_ as before, after and long-term groups. buildRefPicLists()
 * reads that result, so it must follow applyRps(). Both add() and applyRps() record the slots'
 * POCs in the newest picture.
 */
#include "hevc/picture/dpb.h"

#include <algorithm>

namespace wqkhevc {

void Dpb::add(SharedPicture picture) {
  if (count_ == kDpbCapacity) {
    // Only a stream whose sets never trim the buffer gets here; the oldest
    // picture is the least likely to be named again.
    std::move(slots_ + 1, slots_ + count_, slots_);
    --count_;
  }
  picture->inDpb = true;
  slots_[count_++] = std::move(picture);
  writeSnapshot();
}

template <class Match>
int Dpb::find(Match match) const {
  for (int slot = 0; slot < count_; ++slot) {
    if (match(slots_[slot]->poc())) return slot;
  }
  return -1;
}

// Gives -1 when no slot is filled; on a tie the earlier slot wins, since only a smaller distance
// replaces it.
int Dpb::closest(int64_t poc) const {
  int best = -1;
  int64_t bestDistance = 0;
  for (int slot = 0; slot < count_; ++slot) {
    const int64_t distance = std::abs(slots_[slot]->poc() - poc);
    if (best < 0 || distance < bestDistance) {
      best = slot;
      bestDistance = distance;
    }
  }
  return best;
}

// Keeps a matched picture even when `used` is false. A missing used entry gets the closest
// picture, or substitute_ when the buffer is empty; that closest picture is kept too, because
// current_ holds only weak references. Writes at index numPicTotalCurr_, so the caller must raise
// the count after the call, not before.
bool Dpb::mark(int slot, int64_t target, bool used, bool keep[]) {
  const bool found = slot >= 0;
  if (!found && used) slot = closest(target);
  if (found || used) {
    if (slot >= 0) keep[slot] = true;
  }
  if (used && numPicTotalCurr_ < kDpbCapacity) {
    current_[numPicTotalCurr_] = slot >= 0 ? slots_[slot] : substitute_;
  }
  return found;
}

hevc_error_t Dpb::applyRps(const SliceHeader& h, const tz7_Sps& sps, int32_t poc) {
  numStCurrBefore_ = numStCurrAfter_ = numLtCurr_ = numPicTotalCurr_ = 0;
  for (auto& entry : current_) entry.reset();
  bool keep[kDpbCapacity] = {};
  hevc_error_t result = HEVC_OK;

  const StRefPicSet& rps = h.rps;
  const int shortTerm = std::min(rps.num_negative + rps.num_positive, kMaxListEntries);
  for (int i = 0; i < shortTerm; ++i) {
    const int64_t target = int64_t{poc} + rps.delta_poc[i];
    const bool used = (rps.used >> i) & 1;
    if (!mark(find([&](int32_t p) { return p == target; }), target, used, keep)) result = kMissingReference;
    numPicTotalCurr_ += used;
    // Negative deltas come first, so the count at the last of them is the before group: negatives
    // used 1, 0, 1 and then one used positive give 2 before and 1 after.
    if (i == rps.num_negative - 1) numStCurrBefore_ = numPicTotalCurr_;
  }
  numStCurrAfter_ = numPicTotalCurr_ - numStCurrBefore_;

  const int64_t maxLsb = int64_t{1} << sps.log2_max_poc_lsb;
  const int fromSps = h.num_long_term_sps;
  const int longTerm = std::min(fromSps + h.num_long_term_pics, kMaxListEntries);
  int64_t msbCycle = 0;
  for (int i = 0; i < longTerm; ++i) {
    const int64_t lsbLt = i < fromSps ? sps.lt_poc_lsb[h.lt_idx_sps[i] & 15] : h.poc_lsb_lt[i];
    // DeltaPocMsbCycleLt accumulates within the SPS entries and within the
    // slice's own ones (H.265 7.4.7.1).
    msbCycle = (i == 0 || i == fromSps) ? h.delta_poc_msb_cycle_lt[i] : msbCycle + h.delta_poc_msb_cycle_lt[i];
    const bool used = (h.lt_used >> i) & 1;
    const bool msbPresent = (h.lt_msb_present >> i) & 1;
    // With POC 70, maxLsb 16, a cycle of 2 and lsbLt 2, the target is 70 - 32 - (6 - 2) = 34.
    // Without the MSB part the search compares low bits alone, and the target serves only
    // closest().
    const int64_t target = poc - (msbPresent ? msbCycle * maxLsb : 0) - (int64_t{h.poc_lsb} - lsbLt);
    const int slot = msbPresent ? find([&](int32_t p) { return p == target; })
                                : find([&](int32_t p) { return (p & (maxLsb - 1)) == lsbLt; });
    if (!mark(slot, target, used, keep)) result = kMissingReference;
    numPicTotalCurr_ += used;
  }
  // mark() stops storing at kDpbCapacity while the count runs on.
  numPicTotalCurr_ = std::min(numPicTotalCurr_, kDpbCapacity);
  numLtCurr_ = numPicTotalCurr_ - numStCurrBefore_ - numStCurrAfter_;

  int kept = 0;
  for (int slot = 0; slot < count_; ++slot) {
    // Moving the reference out first releases a dropped picture at the end of the pass and lets
    // kept ones close the gap in order.
    SharedPicture picture = std::move(slots_[slot]);
    if (keep[slot]) slots_[kept++] = std::move(picture);
  }
  count_ = kept;
  if (count_ > 0) writeSnapshot();
  return result;
}

void Dpb::buildRefPicLists(const SliceHeader& h, ReferenceLists& lists) const {
  const int total = numPicTotalCurr_;
  const int stCurr = numStCurrBefore_ + numStCurrAfter_;
  const auto entry = [&](int j) { return j < kDpbCapacity ? current_[j].lock() : SharedPicture(); };
  const int listCount = h.slice_type == TZ7_SLICE_B ? 2 : 1;
  for (int list = 0; list < listCount; ++list) {
    const int active = std::min<int>(list == 0 ? h.num_ref_idx_l0_active : h.num_ref_idx_l1_active, kMaxListEntries);
    const bool modified = h.flags & (list == 0 ? TZ7_SLICE_LIST_MODIFICATION_L0 : TZ7_SLICE_LIST_MODIFICATION_L1);
    // A modified list may pick any candidate, so all `total` are laid out even when fewer are
    // active.
    const int length = std::min(modified ? std::max(active, total) : active, kMaxListEntries);
    for (int i = 0; i < length; ++i) {
      const int k = total > 0 ? i % total : i;
      int j = k;  // list 0: before, after, long-term
      if (list == 1) {
        // List 1: after, before, long-term.
        if (k < numStCurrAfter_) {
          // With 2 before, 1 after and 1 long-term, k = 0, 1, 2, 3 reads current_ at 2, 0, 1, 3.
          j = numStCurrBefore_ + k;
        } else if (k < stCurr) {
          j = k - numStCurrAfter_;
        }
      }
      lists.entries[list][i] = entry(j);
      lists.longTerm[list][i] = k >= stCurr;
    }
    if (modified) {
      // The picks overwrite the list in place, so they must read from a copy.
      SharedPicture copy[kMaxListEntries];
      bool copyLongTerm[kMaxListEntries];
      std::copy(lists.entries[list], lists.entries[list] + kMaxListEntries, copy);
      std::copy(lists.longTerm[list], lists.longTerm[list] + kMaxListEntries, copyLongTerm);
      const uint8_t* chosen = list == 0 ? h.list_entry_l0 : h.list_entry_l1;
      for (int i = 0; i < active; ++i) {
        const int from = chosen[i];
        lists.entries[list][i] = from < length ? copy[from] : SharedPicture();
        lists.longTerm[list][i] = from < length && copyLongTerm[from];
      }
    }
    lists.count[list] = active;
  }
}

void Dpb::clear() {
  for (auto& slot : slots_) slot.reset();
  for (auto& entry : current_) entry.reset();
  count_ = 0;
  numLtCurr_ = 0;
  numPicTotalCurr_ = 0;
}

// Needs at least one filled slot, as it writes to slot count_ - 1. The snapshot includes that
// newest picture's own POC.
void Dpb::writeSnapshot() {
  ReferencePicture::Snapshot snapshot;
  for (int slot = 0; slot < count_; ++slot) snapshot.pocs[slot] = slots_[slot]->poc();
  snapshot.count = count_;
  slots_[count_ - 1]->setSnapshot(snapshot);
}

}  // namespace wqkhevc

// The decoded picture buffer: the pictures that may still serve as
// references, marked by each slice's reference picture set (H.265 8.3.2),
// and the slice's reference picture lists built from them (H.265 8.3.4).
// Driven by the decoder's slice handling, one call at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "hevc/picture/reference_picture.h"
#include "hevc_dec.h"

namespace wqkhevc {

inline constexpr int kMaxListEntries = 16;

// Code of a reference set that names a picture the buffer does not hold.
inline constexpr hevc_error_t kMissingReference = -898;

struct ReferenceLists {
  SharedPicture entries[2][kMaxListEntries];
  bool longTerm[2][kMaxListEntries] = {};
  // Entries placed in each list.
  int count[2] = {0, 0};
};

class Dpb {
 public:
  // Takes a finished picture (after the set of its own slices trimmed the
  // buffer). A full buffer gives up its oldest picture first.
  void add(SharedPicture picture);
  // Marks by the slice's reference picture set: pictures it does not name
  // leave. 0, or kMissingReference when it names a picture not held: a
  // used entry then refers to the closest held picture, or to the
  // substitute when nothing is held.
  hevc_error_t applyRps(const SliceHeader& header, const tz7_Sps& sps, int32_t poc);
  // The lists of the slice whose set was applied last. P and B slices.
  void buildRefPicLists(const SliceHeader& header, ReferenceLists& lists) const;
  void clear();

  // Stands in for missing references while the buffer is empty: a picture
  // of the sequence's format, every sample mid-grey.
  void setSubstitute(SharedPicture picture) { substitute_ = std::move(picture); }
  const SharedPicture& substitute() const { return substitute_; }

  int count() const { return count_; }
  const SharedPicture& at(int slot) const { return slots_[slot]; }
  int numPicTotalCurr() const { return numPicTotalCurr_; }
  // The j-th picture the last set marks as used by the current picture (a
  // stand-in for a missing one), the pictures its lists are built from.
  SharedPicture currentAt(int j) const { return j < numPicTotalCurr_ ? current_[j].lock() : SharedPicture(); }

 private:
  void writeSnapshot();
  // The slot of the first picture matching, or -1.
  template <class Match>
  int find(Match match) const;
  int closest(int64_t poc) const;
  // One entry of a set: keeps the picture it names (or a replacement).
  bool mark(int slot, int64_t target, bool used, bool keep[]);

  int count_ = 0;
  int numStCurrBefore_ = 0;
  int numStCurrAfter_ = 0;
  int numLtCurr_ = 0;
  int numPicTotalCurr_ = 0;
  SharedPicture slots_[kDpbCapacity];
  std::weak_ptr<ReferencePicture> current_[kDpbCapacity];
  SharedPicture substitute_;
};

}  // namespace wqkhevc

// One decoded picture as the rest of the decoder shares it: the planes from
// the caller's picture callback, the public information the user gets with
// it, the picture's own copies of the parameter sets it was decoded with
// (a set replaced in the store while the picture is in flight leaves these
// alone), its SEI messages, and the marks the reference buffer and the
// output stage keep on it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "hevc/memory/allocators.h"
#include "hevc/memory/object_memory.h"
#include "hevc/sei/sei_list.h"
#include "hevc_dec.h"

namespace wqkhevc {

// The most pictures the reference buffer holds at once.
inline constexpr int kDpbCapacity = 17;

// What the output buffer may hold when a picture arrives, from its SPS.
struct OutputLimits {
  int32_t reorder = 0;   // pictures that may wait for output
  int32_t pictures = 1;  // pictures the buffer may keep
  int32_t latency = 0;   // SpsMaxLatencyPictures; 0: no limit
};

class ReferencePicture {
 public:
  // `memory` gives the motion field and the parameter-set copies.
  ReferencePicture(BaseMemoryAllocator& memory, std::shared_ptr<tz7_Picture const> picture, const tz7_Vps& vps,
                   const tz7_Sps& sps, const tz7_Pps& pps);
  ReferencePicture(const ReferencePicture&) = delete;
  ReferencePicture& operator=(const ReferencePicture&) = delete;
  ~ReferencePicture();

  const std::shared_ptr<tz7_Picture const>& picture() const { return picture_; }
  tz7_RecPictureInfo& info() { return info_; }
  const tz7_RecPictureInfo& info() const { return info_; }
  int32_t poc() const { return info_.poc; }
  const std::shared_ptr<tz7_Vps>& vps() const { return vps_; }
  const std::shared_ptr<tz7_Sps>& sps() const { return sps_; }
  const std::shared_ptr<tz7_Pps>& pps() const { return pps_; }
  // 16 bytes per 16x16 luma block, zeroed.
  uint8_t* motionField() const { return motion_.get(); }
  // The picture's prefix SEI (moved in when it starts) and suffix SEI
  // (when its last slice has come).
  SeiContainer& sei() { return sei_; }

  // Set when the reference buffer takes the picture.
  bool inDpb = false;
  // The POCs the reference buffer held right after it took this picture,
  // renewed while this is its newest picture; the output stage keeps the
  // pictures still named there. The buffer writes while the output stage
  // may read, hence the lock.
  struct Snapshot {
    int32_t pocs[kDpbCapacity] = {};
    int32_t count = 0;
    bool holds(int32_t poc) const;
  };
  void setSnapshot(const Snapshot& snapshot);
  Snapshot snapshot() const;

  // The picture's CTU-data export when the decoder makes one; info().ctu_export
  // points into it. The output stage keeps it until the user releases the picture.
  std::shared_ptr<uint8_t> ctuExport;

  // Marks of the output stage.
  bool noOutputOfPriorPics = false;
  bool bla = false;
  bool outputDone = false;
  bool stillReferenced = false;
  OutputLimits outputLimits;
  // The last slice has come and the stage should output every held
  // picture after this one.
  bool flush = false;

 private:
  template <class T>
  std::shared_ptr<T> copyOf(const T& set);

  mutable std::mutex snapshotLock_;
  Snapshot snapshot_;
  BaseMemoryAllocator& memory_;
  std::shared_ptr<tz7_Picture const> picture_;
  tz7_RecPictureInfo info_{};
  std::shared_ptr<tz7_Vps> vps_;
  std::shared_ptr<tz7_Sps> sps_;
  std::shared_ptr<tz7_Pps> pps_;
  OwnedBy<uint8_t> motion_;
  SeiContainer sei_;
};

using SharedPicture = std::shared_ptr<ReferencePicture>;

// A picture made in `memory` and shared with its reference count there.
SharedPicture makeReferencePicture(BaseMemoryAllocator& memory, std::shared_ptr<tz7_Picture const> picture,
                                   const tz7_Vps& vps, const tz7_Sps& sps, const tz7_Pps& pps);

// Sets every sample of the picture to the middle of its range.
void fillMidGrey(const tz7_Picture& picture);

}  // namespace wqkhevc

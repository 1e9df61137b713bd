// The per-CTU storage of the picture being decoded: for every CTB in raster
// order its syntax record, coefficient views into one coefficient store,
// its motion-vector block and its owner record. The entropy tasks write the
// syntax and claim the CTU in its owner record; reconstruction, the loop
// filters and concealment read them later.
//
// Nothing is cleared when the storage is made or a picture starts: a large
// picture has tens of megabytes of it, and touching all of it per picture
// cost more than decoding. The syntax decoder writes every record field a
// reader uses, and a CTB's coefficients are zeroed when a CTU is claimed,
// only if something may have left levels in them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hevc/entropy/ctu_records.h"
#include "hevc/memory/allocators.h"
#include "hevc/runtime/wkl_sync.h"
#include "hevc_dec.h"

namespace wqkhevc {

// The largest picture the storage is made for, in luma samples: the
// picture size limit of the highest level (H.265 Table A.8). Width and
// height in an SPS may each reach 65535, and 11 KB or more per 16x16 CTB
// would then ask for tens of gigabytes.
inline constexpr uint64_t kMaxPictureLumaSamples = 35651584;
// The most per-CTU storage one picture may ask for. The largest picture
// needs about 1.6 GB of it with 16x16 CTBs in 4:2:2, 0.2 GB with 64x64.
inline constexpr uint64_t kMaxCtuStorageBytes = uint64_t{2} << 30;

inline constexpr size_t kMotionBlockBytes = 2048;  // 8 bytes per PU

class PictureContext {
 public:
  explicit PictureContext(BaseMemoryAllocator& memory) : memory_(memory) {}
  PictureContext(const PictureContext&) = delete;
  PictureContext& operator=(const PictureContext&) = delete;
  virtual ~PictureContext() { releaseBuffers(); }

  // The bytes of per-CTU storage a picture of this size and layout asks for.
  static uint64_t storageBytes(uint32_t width, uint32_t height, int log2CtbSize, int chromaFormat);
  // Whether storage may be made for such a picture: at most
  // kMaxPictureLumaSamples luma samples and kMaxCtuStorageBytes of storage.
  // The decoder asks before it allocates anything of a new picture.
  static bool withinLimits(uint32_t width, uint32_t height, int log2CtbSize, int chromaFormat);

  // Sizes the storage for a picture. Storage for the same number of CTBs
  // and the same coefficient share per CTB is kept. HEVC_ERR_ARGUMENT for a
  // picture beyond withinLimits or an unknown layout, before anything is
  // allocated; MemoryException when the allocator fails.
  hevc_error_t geometry(uint32_t width, uint32_t height, int log2CtbSize, int chromaFormat);
  virtual void releaseBuffers();

  // 16-bit coefficient entries of one CTB over its planes, and where Cb
  // and Cr start among them.
  struct SampleCounts {
    size_t total, cbOffset, crOffset;
  };
  static SampleCounts sampleCounts(int log2Size, int chromaFormat);

  // Every CTU unclaimed (slice id and tile id -1): a new picture.
  void resetOwners();
  // CTUs whose owner record still has slice id -1.
  bool hasMissingCtus();
  // Before the syntax decoder writes a CTB's levels: zeroes the CTB's
  // coefficient entries unless they are known to be zero, and from then on
  // takes them to hold levels.
  void claimCoefficients(uint32_t ctb);
  // After reconstruction consumed a CTB's levels, leaving its entries zero.
  void coefficientsConsumed(uint32_t ctb) { levelsHeld_[ctb] = 0; }
  // Zero coefficient entries of one CTB now.
  void clearCoefficients(uint32_t ctb);
  // Takes every CTB to hold levels, to be zeroed at its next claim: for
  // runs that decode syntax without reconstruction, where nothing consumes
  // them.
  void clearAllCoefficients();

  uint32_t widthInCtbs() const { return widthInCtbs_; }
  uint32_t heightInCtbs() const { return heightInCtbs_; }
  uint32_t ctbCount() const { return widthInCtbs_ * heightInCtbs_; }
  uint32_t width() const { return width_; }
  int log2CtbSize() const { return log2Ctb_; }
  int chromaFormat() const { return chromaFormat_; }

  CtuSyntax& syntax(uint32_t ctb) { return syntax_[ctb]; }
  const CtuCoefficients& coefficients(uint32_t ctb) const { return views_[ctb]; }
  CtuOwner& owner(uint32_t ctb) { return owners_[ctb]; }
  uint8_t* motionBlock(uint32_t ctb) { return motion_ + size_t{ctb} * kMotionBlockBytes; }
  // Guards every owner record: a CTU is claimed under it.
  WklLock& ownerLock() { return ownerLock_; }

 private:
  BaseMemoryAllocator& memory_;
  WklLock ownerLock_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t widthInCtbs_ = 0;
  uint32_t heightInCtbs_ = 0;
  int log2Ctb_ = 4;
  int chromaFormat_ = 1;
  size_t allocatedCtbs_ = 0;
  size_t allocatedShare_ = 0;  // coefficient entries per CTB

  CtuSyntax* syntax_ = nullptr;
  CtuCoefficients* views_ = nullptr;
  int16_t* store_ = nullptr;
  uint8_t* motion_ = nullptr;
  CtuOwner* owners_ = nullptr;
  // Per CTB: 1 while its coefficient entries may be other than zero.
  uint8_t* levelsHeld_ = nullptr;
};

}  // namespace wqkhevc

/*
 * Sizes the per-CTB arrays of a picture and tracks which CTBs may still hold nonzero coefficients.
 * geometry comes first: it checks the limits, reallocates only when the CTB count or the
 * coefficient share changes, rebuilds the views and resets the owners. After that, levelsHeld_
 * decides at each claim whether a CTB's coefficients need zeroing.
 */
#include "hevc/slice/ctu_storage.h"

#include <cstring>
#include <mutex>

#include "hevc/memory/huge_pages.h"

namespace wqkhevc {

// Planes lie one after another: Y, Cb, Cr. For a 16x16 CTB in 4:2:0, n is 256, Cb starts at 256,
// Cr at 320, and the total is 384.
PictureContext::SampleCounts PictureContext::sampleCounts(int log2Size, int chromaFormat) {
  const size_t n = size_t{1} << (2 * log2Size);
  switch (chromaFormat) {
    case 0: return {n, 0, 0};
    case 1: return {n * 3 / 2, n, n + n / 4};
    case 2: return {2 * n, n, n + n / 2};
    default: return {3 * n, n, 2 * n};
  }
}

void PictureContext::releaseBuffers() {
  memory_.release(syntax_);
  memory_.release(views_);
  memory_.release(store_);
  memory_.release(motion_);
  memory_.release(owners_);
  memory_.release(levelsHeld_);
  syntax_ = nullptr;
  views_ = nullptr;
  store_ = nullptr;
  motion_ = nullptr;
  owners_ = nullptr;
  levelsHeld_ = nullptr;
  allocatedCtbs_ = 0;
  allocatedShare_ = 0;
}

uint64_t PictureContext::storageBytes(uint32_t width, uint32_t height, int log2CtbSize, int chromaFormat) {
  const uint64_t ctb = uint64_t{1} << log2CtbSize;
  // The 64-bit ctb widens the sums, so rounding up cannot overflow. 1920x1080 with 64x64 CTBs
  // gives 30 x 17 = 510.
  const uint64_t ctbs = ((width + ctb - 1) / ctb) * ((height + ctb - 1) / ctb);
  // The final 1 is the CTB's byte in levelsHeld_.
  const uint64_t perCtb = sizeof(CtuSyntax) + sizeof(CtuCoefficients) +
                          sampleCounts(log2CtbSize, chromaFormat).total * sizeof(int16_t) + kMotionBlockBytes +
                          sizeof(CtuOwner) + 1;
  return ctbs * perCtb;
}

bool PictureContext::withinLimits(uint32_t width, uint32_t height, int log2CtbSize, int chromaFormat) {
  // Checked first because the size is used as a shift count in storageBytes.
  if (log2CtbSize < 4 || log2CtbSize > 6 || chromaFormat < 0 || chromaFormat > 3) return false;
  return uint64_t{width} * height <= kMaxPictureLumaSamples &&
         storageBytes(width, height, log2CtbSize, chromaFormat) <= kMaxCtuStorageBytes;
}

hevc_error_t PictureContext::geometry(uint32_t width, uint32_t height, int log2CtbSize, int chromaFormat) {
  if (width == 0 || height == 0 || !withinLimits(width, height, log2CtbSize, chromaFormat)) return HEVC_ERR_ARGUMENT;
  const uint32_t ctb = 1u << log2CtbSize;
  const uint32_t columns = (width + ctb - 1) / ctb;
  const uint32_t rows = (height + ctb - 1) / ctb;
  const size_t n = size_t{columns} * rows;
  const SampleCounts counts = sampleCounts(log2CtbSize, chromaFormat);
  if (n != allocatedCtbs_ || counts.total != allocatedShare_) {
    releaseBuffers();
    syntax_ = static_cast<CtuSyntax*>(memory_.allocate(HEVC_ALIGN_4096, n * sizeof(CtuSyntax)));
    views_ = static_cast<CtuCoefficients*>(memory_.allocate(0, n * sizeof(CtuCoefficients)));
    store_ = static_cast<int16_t*>(memory_.allocate(HEVC_ALIGN_64, n * counts.total * sizeof(int16_t)));
    adviseHugePages(syntax_, n * sizeof(CtuSyntax));
    adviseHugePages(store_, n * counts.total * sizeof(int16_t));
    motion_ = static_cast<uint8_t*>(memory_.allocate(HEVC_ALIGN_64, n * kMotionBlockBytes));
    owners_ = static_cast<CtuOwner*>(memory_.allocate(0, n * sizeof(CtuOwner)));
    levelsHeld_ = static_cast<uint8_t*>(memory_.allocate(0, n));
    // Whatever the allocator handed over counts as levels.
    std::memset(levelsHeld_, 1, n);
    // Recorded only once every allocation has succeeded. If one throws, the counts are still 0
    // from releaseBuffers, so the next call cannot mistake partial storage for usable storage.
    allocatedCtbs_ = n;
    allocatedShare_ = counts.total;
  }
  for (size_t i = 0; i < n; ++i) {
    int16_t* base = store_ + i * counts.total;
    // Monochrome has no chroma entries, so its views are null instead of aliasing luma.
    views_[i] = CtuCoefficients{base, chromaFormat != 0 ? base + counts.cbOffset : nullptr,
                                chromaFormat != 0 ? base + counts.crOffset : nullptr};
  }
  width_ = width;
  height_ = height;
  widthInCtbs_ = columns;
  heightInCtbs_ = rows;
  log2Ctb_ = log2CtbSize;
  chromaFormat_ = chromaFormat;
  resetOwners();
  return HEVC_OK;
}

void PictureContext::resetOwners() {
  std::lock_guard guard(ownerLock_);
  for (size_t i = 0; i < allocatedCtbs_; ++i) owners_[i] = CtuOwner{-1, -1, 0, 0, 0};
}

void PictureContext::claimCoefficients(uint32_t ctb) {
  if (levelsHeld_[ctb] != 0) std::memset(store_ + size_t{ctb} * allocatedShare_, 0, allocatedShare_ * sizeof(int16_t));
  levelsHeld_[ctb] = 1;
}

// Zeroes regardless of the mark, then drops it, so the next claim skips the work.
void PictureContext::clearCoefficients(uint32_t ctb) {
  std::memset(store_ + size_t{ctb} * allocatedShare_, 0, allocatedShare_ * sizeof(int16_t));
  levelsHeld_[ctb] = 0;
}

// Touches one byte per CTB, not the coefficient store; claimCoefficients does the zeroing later.
void PictureContext::clearAllCoefficients() { std::memset(levelsHeld_, 1, allocatedCtbs_); }

bool PictureContext::hasMissingCtus() {
  // Claims change slice ids under this lock, so the scan holds it throughout.
  std::lock_guard guard(ownerLock_);
  for (uint32_t i = 0; i < ctbCount(); ++i) {
    if (owners_[i].sliceId == -1) return true;
  }
  return false;
}

}  // namespace wqkhevc

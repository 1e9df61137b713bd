/*
 * Builds the shared record of one decoded picture and can paint its planes grey. The constructor
 * copies the parameter sets and makes a zeroed motion field, so the record does not depend on the
 * caller's sets afterwards. The snapshot is the one part exchanged under a lock, as whole copies.
 */
#include "hevc/picture/reference_picture.h"

#include <algorithm>
#include <cstring>

namespace wqkhevc {

ReferencePicture::ReferencePicture(BaseMemoryAllocator& memory, std::shared_ptr<tz7_Picture const> picture,
                                   const tz7_Vps& vps, const tz7_Sps& sps, const tz7_Pps& pps)
    : memory_(memory), picture_(std::move(picture)), motion_(nullptr, ObjectDeleter<uint8_t>(&memory)), sei_(memory) {
  vps_ = copyOf(vps);
  sps_ = copyOf(sps);
  pps_ = copyOf(pps);
  // Rounded up so that partial blocks at the right and bottom edges get an entry: 1920x1080 gives
  // 120 x 68 = 8160 blocks, or 130560 bytes.
  const size_t blocks = size_t{(picture_->width + 15u) / 16u} * ((picture_->height + 15u) / 16u);
  motion_.reset(static_cast<uint8_t*>(memory.allocate(0, blocks * 16)));
  std::memset(motion_.get(), 0, blocks * 16);
}

ReferencePicture::~ReferencePicture() = default;

// Only the first count entries are meaningful; the rest of the array may hold zeros, which would
// otherwise pass for POC 0.
bool ReferencePicture::Snapshot::holds(int32_t poc) const {
  return std::find(pocs, pocs + count, poc) != pocs + count;
}

void ReferencePicture::setSnapshot(const Snapshot& snapshot) {
  std::lock_guard guard(snapshotLock_);
  snapshot_ = snapshot;
}

// Returns a copy, so the reader can search it after the lock is released while a newer snapshot is
// being set.
ReferencePicture::Snapshot ReferencePicture::snapshot() const {
  std::lock_guard guard(snapshotLock_);
  return snapshot_;
}

template <class T>
std::shared_ptr<T> ReferencePicture::copyOf(const T& set) {
  return share(newObject<T>(memory_, set), memory_, memory_);
}

SharedPicture makeReferencePicture(BaseMemoryAllocator& memory, std::shared_ptr<tz7_Picture const> picture,
                                   const tz7_Vps& vps, const tz7_Sps& sps, const tz7_Pps& pps) {
  return share(newObject<ReferencePicture>(memory, memory, std::move(picture), vps, sps, pps), memory, memory);
}

namespace {

template <class Sample>
void fillPlane(uint8_t* plane, int32_t stride, int width, int height, int bitDepth) {
  auto* row = reinterpret_cast<Sample*>(plane);
  // Half of the sample range: 128 at 8 bits, 512 at 10 bits.
  const auto grey = static_cast<Sample>(1u << (bitDepth - 1));
  // The row pointer advances in samples, so stride is counted in samples and not bytes, also for
  // 16-bit planes.
  for (int y = 0; y < height; ++y, row += stride) {
    for (int x = 0; x < width; ++x) row[x] = grey;
  }
}

}  // namespace

void fillMidGrey(const tz7_Picture& p) {
  // Odd sizes round up, so a luma width of 5 has 3 chroma samples. Format 0 has no chroma and gets
  // size 0, which makes the loop below pass over both chroma planes; only format 1 halves the
  // height.
  const int chromaWidth = p.chroma_format == 0 ? 0 : (p.width + 1) / 2;
  const int chromaHeight = p.chroma_format == 1 ? (p.height + 1) / 2 : (p.chroma_format == 0 ? 0 : p.height);
  const int widths[3] = {p.width, chromaWidth, chromaWidth};
  const int heights[3] = {p.height, chromaHeight, chromaHeight};
  for (int c = 0; c < 3; ++c) {
    if (p.plane[c] == nullptr || widths[c] == 0) continue;
    const int depth = c == 0 ? p.luma_bit_depth : p.chroma_bit_depth;
    // The storage size picks the sample type, separately from the bit depth, and luma and chroma
    // may differ in both.
    if ((c == 0 ? p.luma_bytes : p.chroma_bytes) == 1) {
      fillPlane<uint8_t>(p.plane[c], p.stride[c], widths[c], heights[c], depth);
    } else {
      fillPlane<uint16_t>(p.plane[c], p.stride[c], widths[c], heights[c], depth);
    }
  }
}

}  // namespace wqkhevc

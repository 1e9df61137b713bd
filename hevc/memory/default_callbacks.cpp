/*
 * Hands out memory, pictures and samples from malloc, each block at an aligned address with its
 * origin written just before it. Allocations go through takeBlock() and frees through giveBlock(),
 * which reads that origin back, so the frees accept only null or pointers made here. A picture is
 * two blocks, its record and one buffer for its planes; a sample is likewise a record and a data
 * buffer. When the second block cannot be had, the first is given back and null returned.
 */
#include "hevc/memory/default_callbacks.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "hevc/memory/huge_pages.h"

namespace wqkhevc {
namespace {

// Counted in bytes: two uint64_t.
constexpr size_t kHeaderWords = 16;  // the two words before every block
constexpr size_t kPage = 4096;
// Far beyond any real request; keeps the size arithmetic below from wrapping.
constexpr size_t kLargestRequest = std::numeric_limits<size_t>::max() / 4;

constexpr size_t roundUp(size_t n, size_t multiple) { return (n + multiple - 1) / multiple * multiple; }

// Takes `total` bytes from malloc and returns the first multiple of `align`
// at least 16 bytes past their start, with the two words stored before it.
void* takeBlock(size_t total, size_t align) {
  void* start = std::malloc(total);
  if (start == nullptr) return nullptr;
  // With malloc at 0x1010 and align 64, 0x1020 rounds up to 0x1040, and the words land at 0x1030
  // and 0x1038.
  const uintptr_t at = roundUp(reinterpret_cast<uintptr_t>(start) + kHeaderWords, align);
  uint64_t* words = reinterpret_cast<uint64_t*>(at) - 2;
  words[0] = total;
  words[1] = reinterpret_cast<uintptr_t>(start);
  return reinterpret_cast<void*>(at);
}

void giveBlock(void* block) {
  if (block != nullptr) std::free(const_cast<void*>(blockOrigin(block).start));
}

size_t alignmentOf(uint32_t flags) {
  // Tested from the largest down, so the strictest wins when several flags are set.
  if (flags & HEVC_ALIGN_4096) return kPage;
  if (flags & HEVC_ALIGN_64) return 64;
  if (flags & HEVC_ALIGN_32) return 32;
  return 16;
}

void* takeMemory(size_t size, size_t align) {
  if (size > kLargestRequest) return nullptr;
  // The slack covers the header and the move to `align`. For 100 bytes at 64 the total is (128 +
  // 23 + 63) & ~15 = 208; a malloc result aligned to 16 moves by at most 64, leaving 144.
  return takeBlock((roundUp(size, 32) + 23 + (align - 1)) & ~size_t{15}, align);
}

// Room for `capacity` bytes and at least 512 readable bytes beyond them, so
// that bit readers may fetch whole words past the end of a NAL unit.
size_t sampleDataBlockSize(size_t capacity) { return ((capacity + 543) & ~size_t{31}) + 32; }

}  // namespace

BlockOrigin blockOrigin(const void* block) {
  const uint64_t* words = static_cast<const uint64_t*>(block) - 2;
  return {words[0], reinterpret_cast<const void*>(static_cast<uintptr_t>(words[1]))};
}

void* defaultMemAlloc(void*, uint32_t flags, size_t size) { return takeMemory(size, alignmentOf(flags)); }

int32_t defaultMemFree(void*, void* block) {
  giveBlock(block);
  return 0;
}

tz7_Picture* defaultPictureAlloc(void*, uint16_t width, uint16_t height, uint8_t lumaBytes, uint8_t chromaBytes,
                                 uint8_t lumaBitDepth, uint8_t chromaBitDepth, int32_t chromaFormat,
                                 int32_t allocatorValue) {
  static_assert(sizeof(tz7_Picture) + kHeaderWords <= 128);
  // Only the formats the decoder produces: 4:0:0, 4:2:0 and 4:2:2.
  if (chromaFormat < 0 || chromaFormat > 2) return nullptr;
  const bool hasChroma = chromaFormat != 0;
  // Both sizes divide the strides below, so zero is refused, except for chroma in 4:0:0, which has
  // no chroma planes.
  if (lumaBytes == 0 || (hasChroma && chromaBytes == 0)) return nullptr;

  auto* picture = static_cast<tz7_Picture*>(takeBlock(128, 16));
  if (picture == nullptr) return nullptr;
  std::memset(picture, 0, sizeof *picture);
  picture->width = width;
  picture->height = height;
  picture->chroma_format = chromaFormat;
  picture->luma_bytes = lumaBytes;
  picture->chroma_bytes = chromaBytes;
  picture->luma_bit_depth = lumaBitDepth;
  picture->chroma_bit_depth = chromaBitDepth;
  picture->allocator_value = allocatorValue;

  // For 1920 one-byte samples the stride is 1984, or 31 times 64; 1080 such rows take 2142720
  // bytes, rounded up to 524 pages so that the next plane starts on a page.
  const size_t lumaStride = planeStrideBytes(size_t{width} * lumaBytes);
  const size_t lumaSize = roundUp(height * lumaStride, kPage);
  size_t chromaStride = 0;
  size_t chromaSize = 0;
  if (hasChroma) {
    chromaStride = planeStrideBytes(size_t{width} / 2 * chromaBytes);
    const size_t rows = size_t{height} * chromaStride;
    chromaSize = roundUp(chromaFormat == 2 ? rows : rows / 2, kPage);
  }
  auto* y = static_cast<uint8_t*>(takeBlock(roundUp(lumaSize + 2 * chromaSize, 32) + kPage + kHeaderWords, kPage));
  if (y == nullptr) {
    giveBlock(picture);
    return nullptr;
  }
  adviseHugePages(y, lumaSize + 2 * chromaSize);
  picture->plane[0] = y;
  // Strides are stored in samples, not bytes.
  picture->stride[0] = static_cast<int32_t>(lumaStride / lumaBytes);
  if (hasChroma) {
    picture->plane[1] = y + lumaSize;
    picture->plane[2] = y + lumaSize + chromaSize;
    picture->stride[1] = picture->stride[2] = static_cast<int32_t>(chromaStride / chromaBytes);
  }
  return picture;
}

int32_t defaultPictureFree(void*, tz7_Picture* picture) {
  if (picture == nullptr) return 0;
  // Plane 0 starts the one buffer that all planes share, so planes 1 and 2 are not freed. The
  // record goes last because it holds the pointer.
  giveBlock(picture->plane[0]);
  picture->plane[0] = nullptr;
  giveBlock(picture);
  return 0;
}

tz7_MediaSample* defaultSampleAlloc(void*, size_t capacity) {
  if (capacity > kLargestRequest) return nullptr;
  auto* sample = static_cast<tz7_MediaSample*>(takeMemory(sizeof(tz7_MediaSample), 16));
  if (sample == nullptr) return nullptr;
  std::memset(sample, 0, sizeof *sample);
  sample->data = static_cast<uint8_t*>(takeBlock(sampleDataBlockSize(capacity), 16));
  if (sample->data == nullptr) {
    giveBlock(sample);
    return nullptr;
  }
  sample->capacity = capacity;
  return sample;
}

int32_t defaultSampleGrow(void*, size_t capacity, tz7_MediaSample* sample) {
  if (sample == nullptr) return HEVC_ERR_ARGUMENT;
  if (capacity <= sample->capacity) return 0;
  if (capacity > kLargestRequest) return HEVC_ERR_MEMORY;
  // The old buffer stays until the new one is filled, so a failure leaves the sample as it was. On
  // success `data` changes, and earlier copies of the pointer dangle.
  auto* data = static_cast<uint8_t*>(takeBlock(sampleDataBlockSize(capacity), 16));
  if (data == nullptr) return HEVC_ERR_MEMORY;
  // Bounds the copy by the old buffer should `size` exceed it.
  const size_t used = sample->size < sample->capacity ? sample->size : sample->capacity;
  if (used > 0) std::memcpy(data, sample->data, used);
  giveBlock(sample->data);
  sample->data = data;
  sample->capacity = capacity;
  return 0;
}

int32_t defaultSampleFree(void*, tz7_MediaSample* sample) {
  if (sample == nullptr) return 0;
  giveBlock(sample->data);
  giveBlock(sample);
  return 0;
}

}  // namespace wqkhevc

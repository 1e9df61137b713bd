/*
 * Checks the default memory, picture and sample callbacks by calling them directly with a null
 * first argument, then the routine that validates and completes a callback record. The allocation
 * tests compare addresses, strides and sizes with fixed expectations, then write over the promised
 * bytes, so an undersized block shows up under a memory checker. Blocks go back through the
 * matching free callback at the end of the test or loop pass that took them. The tests share no
 * state and can run in any order.
 */
#include "hevc/memory/default_callbacks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hevc_dec.h"

namespace wqkhevc {
namespace {

// Integers let the tests take remainders and distances of addresses directly in bytes, whatever
// the pointer types.
uintptr_t address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

TEST(DefaultMemAlloc, AlignsAsTheFlagsAskAndKeepsItsOriginBeforeTheBlock) {
  const struct {
    uint32_t flags;
    // The expected alignment in bytes. With several flags set the largest wins: 0x1C combines
    // 0x10, 0x8 and 0x4 and must give 4096, while 0x80 alone stays at 16 and 0x84 gives the same
    // 32 as 0x4.
    uintptr_t alignment;
  } cases[] = {{0, 16}, {0x80, 16}, {0x4, 32}, {0x8, 64}, {0x10, 4096}, {0x1C, 4096}, {0x0C, 64}, {0x84, 32}};
  for (const auto& c : cases) {
    // Size 0 must still give a real, freeable block, and 31 and 33 lie on either side of an
    // alignment step.
    for (size_t size : {size_t{0}, size_t{1}, size_t{31}, size_t{33}, size_t{5000}}) {
      SCOPED_TRACE(testing::Message() << "flags " << c.flags << " size " << size);
      auto* block = static_cast<unsigned char*>(defaultMemAlloc(nullptr, c.flags, size));
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(address(block) % c.alignment, 0u);
      std::memset(block, 0xA5, size);  // the sanitizer build checks that all of it is ours
      const BlockOrigin origin = blockOrigin(block);
      // At least 16 bytes must separate the start of the underlying allocation from the block
      // handed out. The next check then makes sure that shifting the block forward did not push
      // its tail past the end of that allocation.
      EXPECT_GE(address(block) - address(origin.start), 16u);
      EXPECT_GE(address(origin.start) + origin.size, address(block) + size);
      EXPECT_EQ(defaultMemFree(nullptr, block), 0);
    }
  }
  EXPECT_EQ(defaultMemFree(nullptr, nullptr), 0);
}

struct PictureCase {
  uint16_t width, height;
  uint8_t lumaBytes, chromaBytes;
  int32_t format;
  int32_t lumaStride, chromaStride;  // in samples
  uintptr_t cbOffset, crOffset;      // bytes from Y
};

TEST(DefaultPictureAlloc, LaysOutPageAlignedPlanesWithOddMultipleOf64Strides) {
  // Strides round up to a multiple of 64 bytes, and an even multiple gets 64 more. In the first
  // row 100 bytes become 128, which is 2 x 64, so the stride is 192. Luma then takes 192 x 50 =
  // 9600 bytes, and Cb starts at the next page boundary, 12288. Its 25 rows of 64 bytes fit in one
  // page, so Cr starts at 16384. The last row has no chroma, so its chroma strides and offsets are
  // 0.
  const PictureCase cases[] = {
      {100, 50, 1, 1, 1, 192, 64, 12288, 16384},
      {100, 50, 2, 2, 2, 160, 96, 16384, 28672},
      {64, 64, 1, 1, 1, 64, 64, 4096, 8192},
      {65, 8, 1, 1, 2, 192, 64, 4096, 8192},
      {4032, 3024, 1, 1, 1, 4032, 2112, 12193792, 12193792 + 3194880},
      {100, 50, 1, 0, 0, 192, 0, 0, 0},
  };
  for (const PictureCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " format " << c.format);
    tz7_Picture* p = defaultPictureAlloc(nullptr, c.width, c.height, c.lumaBytes, c.chromaBytes, 8 * c.lumaBytes,
                                         8 * c.chromaBytes, c.format, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->width, c.width);
    EXPECT_EQ(p->height, c.height);
    EXPECT_EQ(p->chroma_format, c.format);
    EXPECT_EQ(p->allocator_value, 1);
    EXPECT_EQ(address(p->plane[0]) % 4096, 0u);
    EXPECT_EQ(p->stride[0], c.lumaStride);
    EXPECT_EQ(p->stride[0] * c.lumaBytes % 128, 64);
    EXPECT_EQ(p->stride[1], c.chromaStride);
    EXPECT_EQ(p->stride[2], c.chromaStride);
    std::memset(p->plane[0], 1, size_t{c.height} * p->stride[0] * c.lumaBytes);
    if (c.format == 0) {
      EXPECT_EQ(p->plane[1], nullptr);
      EXPECT_EQ(p->plane[2], nullptr);
    } else {
      EXPECT_EQ(address(p->plane[1]) - address(p->plane[0]), c.cbOffset);
      EXPECT_EQ(address(p->plane[2]) - address(p->plane[0]), c.crOffset);
      // Format 1 halves the chroma height, rounding up, while format 2 keeps the full height.
      const size_t chromaRows = c.format == 1 ? (c.height + 1) / 2 : c.height;
      std::memset(p->plane[1], 2, chromaRows * p->stride[1] * c.chromaBytes);
      std::memset(p->plane[2], 3, chromaRows * p->stride[2] * c.chromaBytes);
    }
    EXPECT_EQ(defaultPictureFree(nullptr, p), 0);
  }
}

// Zero bytes per sample is refused for either component when the format has chroma, though format
// 0 accepts zero chroma bytes in the layout test. Formats 3 and -1 lie outside the supported
// values. Each refusal is a null result.
TEST(DefaultPictureAlloc, RefusesWhatItCannotLayOutWithoutLeaking) {
  EXPECT_EQ(defaultPictureAlloc(nullptr, 100, 50, 0, 1, 8, 8, 1, 1), nullptr);
  EXPECT_EQ(defaultPictureAlloc(nullptr, 100, 50, 1, 0, 8, 8, 1, 1), nullptr);
  EXPECT_EQ(defaultPictureAlloc(nullptr, 100, 50, 1, 1, 8, 8, 3, 1), nullptr);
  EXPECT_EQ(defaultPictureAlloc(nullptr, 100, 50, 1, 1, 8, 8, -1, 1), nullptr);
}

TEST(DefaultSampleAlloc, KeepsMoreThan512ReadableBytesPastTheCapacity) {
  for (size_t capacity : {size_t{0}, size_t{1}, size_t{100}, size_t{4096}}) {
    SCOPED_TRACE(capacity);
    tz7_MediaSample* s = defaultSampleAlloc(nullptr, capacity);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->capacity, capacity);
    EXPECT_EQ(s->size, 0u);
    EXPECT_EQ(s->value, 0u);
    EXPECT_EQ(address(s) % 16, 0u);
    EXPECT_EQ(address(s->data) % 16, 0u);
    std::memset(s->data, 0, capacity + 512);
    // The origin's size counts from the start of the allocation, so the 544 bytes include the gap
    // before the data as well as the 512 readable bytes past a capacity of 0.
    if (capacity == 0) {
      EXPECT_EQ(blockOrigin(s->data).size, 544u);
    }
    EXPECT_EQ(defaultSampleFree(nullptr, s), 0);
  }
}

TEST(DefaultSampleGrow, KeepsTheBytesInUse) {
  tz7_MediaSample* s = defaultSampleAlloc(nullptr, 16);
  std::memcpy(s->data, "sixteen bytes ok", 16);
  s->size = 16;
  uint8_t* before = s->data;

  EXPECT_EQ(defaultSampleGrow(nullptr, 8, s), 0);  // smaller: nothing changes
  EXPECT_EQ(s->data, before);
  EXPECT_EQ(s->capacity, 16u);

  // The data may move here, so the test reads s->data again instead of using the saved pointer.
  // Capacity changes, but size and the first 16 bytes must carry over.
  EXPECT_EQ(defaultSampleGrow(nullptr, 100000, s), 0);
  EXPECT_EQ(s->capacity, 100000u);
  EXPECT_EQ(s->size, 16u);
  EXPECT_EQ(std::memcmp(s->data, "sixteen bytes ok", 16), 0);
  std::memset(s->data, 0, 100000 + 512);
  EXPECT_EQ(defaultSampleFree(nullptr, s), 0);
}

TEST(DefaultSampleGrow, LeavesTheSampleAsItWasWhenMemoryRunsOut) {
  tz7_MediaSample* s = defaultSampleAlloc(nullptr, 16);
  uint8_t* before = s->data;
  // A size this close to SIZE_MAX catches unchecked arithmetic: adding 512 would wrap round to
  // 495, and a tiny allocation would pass for a huge one. After the failure the sample still owns
  // its old data, so it can be freed as usual.
  EXPECT_EQ(defaultSampleGrow(nullptr, SIZE_MAX - 16, s), HEVC_ERR_MEMORY);
  EXPECT_EQ(s->data, before);
  EXPECT_EQ(s->capacity, 16u);
  EXPECT_EQ(defaultSampleAlloc(nullptr, SIZE_MAX - 16), nullptr);
  defaultSampleFree(nullptr, s);
}

// Which half-set groups the check refuses; what it leaves unset it fills.
TEST(CallbackRecord, GroupsAreReplacedWholeOrNotAtAll) {
  // Returns the check's code for a fully filled default record after one edit, so the result
  // depends on that edit alone. An accepted record gives HEVC_OK.
  const auto fails = [](void (*edit)(HevcDecCallbacks&)) {
    HevcDecCallbacks c{};
    hevc_dec_callbacks_default(&c);
    edit(c);
    return hevc_dec_callbacks_check(&c);
  };
  EXPECT_EQ(fails([](HevcDecCallbacks& c) { c.mem_free = nullptr; }), HEVC_ERR_CALLBACKS);
  EXPECT_EQ(fails([](HevcDecCallbacks& c) { c.mem_alloc = nullptr; }), HEVC_ERR_CALLBACKS);
  EXPECT_EQ(fails([](HevcDecCallbacks& c) { c.picture_free = nullptr; }), HEVC_ERR_CALLBACKS);
  EXPECT_EQ(fails([](HevcDecCallbacks& c) { c.picture_alloc = nullptr; }), HEVC_ERR_CALLBACKS);
  EXPECT_EQ(fails([](HevcDecCallbacks& c) { c.sample_free = nullptr; }), HEVC_ERR_CALLBACKS);
  EXPECT_EQ(fails([](HevcDecCallbacks& c) { c.sample_grow = nullptr; }), HEVC_ERR_CALLBACKS);
  EXPECT_EQ(fails([](HevcDecCallbacks& c) { c.sample_alloc = nullptr; }), HEVC_ERR_CALLBACKS);
  // The sample group has three members, so a lone sample_free is still a partial group. The memory
  // pair below is cleared completely and is therefore accepted.
  EXPECT_EQ(fails([](HevcDecCallbacks& c) { c.sample_alloc = nullptr, c.sample_grow = nullptr; }),
            HEVC_ERR_CALLBACKS);
  EXPECT_EQ(fails([](HevcDecCallbacks& c) { c.mem_alloc = nullptr, c.mem_free = nullptr; }), HEVC_OK);
  EXPECT_EQ(hevc_dec_callbacks_check(nullptr), HEVC_ERR_CALLBACKS);
  EXPECT_EQ(hevc_dec_callbacks_default(nullptr), HEVC_ERR_ARGUMENT);

  HevcDecCallbacks empty{};
  ASSERT_EQ(hevc_dec_callbacks_check(&empty), HEVC_OK);
  EXPECT_EQ(empty.mem_alloc, &defaultMemAlloc);
  EXPECT_EQ(empty.picture_free, &defaultPictureFree);
  EXPECT_EQ(empty.sample_grow, &defaultSampleGrow);
  // The output callback has no default, so a null one passes the check and stays null.
  EXPECT_EQ(empty.picture_output, nullptr);
}

}  // namespace
}  // namespace wqkhevc

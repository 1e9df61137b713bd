// The default memory, picture and sample callbacks: plain malloc and free.
// Every block they hand out carries two 8-byte words just before the returned
// address, the size taken from malloc and the address malloc returned, so the
// frees need nothing but the pointer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hevc_dec.h"

namespace wqkhevc {

void* defaultMemAlloc(void* ctx, uint32_t flags, size_t size);
int32_t defaultMemFree(void* ctx, void* block);

tz7_Picture* defaultPictureAlloc(void* ctx, uint16_t width, uint16_t height, uint8_t lumaBytes, uint8_t chromaBytes,
                                 uint8_t lumaBitDepth, uint8_t chromaBitDepth, int32_t chromaFormat,
                                 int32_t allocatorValue);
int32_t defaultPictureFree(void* ctx, tz7_Picture* picture);

tz7_MediaSample* defaultSampleAlloc(void* ctx, size_t capacity);
int32_t defaultSampleGrow(void* ctx, size_t capacity, tz7_MediaSample* sample);
int32_t defaultSampleFree(void* ctx, tz7_MediaSample* sample);

// What malloc gave for a block of the default callbacks: the words before it.
struct BlockOrigin {
  uint64_t size;
  const void* start;
};
BlockOrigin blockOrigin(const void* block);

// The stride of a plane row of `rowBytes` bytes: the smallest odd multiple of
// 64 that holds it, so that rows never fall on the same cache sets.
constexpr size_t planeStrideBytes(size_t rowBytes) { return ((rowBytes + 63) & ~size_t{127}) + 64; }

}  // namespace wqkhevc

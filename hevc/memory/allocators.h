// The decoder's allocators: thin wrappers over the caller's callback record.
// A null from an allocation callback or a nonzero answer from a free becomes
// a MemoryException, which the decoder's boundaries turn into -997.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hevc/base/exceptions.h"
#include "hevc_dec.h"

namespace wqkhevc {

struct MemAllocatorCBs {
  hevc_mem_alloc_fn alloc;
  hevc_mem_free_fn free;
};

struct FrameAllocatorCBs {
  hevc_picture_alloc_fn alloc;
  hevc_picture_free_fn free;
};

struct MsAllocatorCBs {
  hevc_sample_alloc_fn alloc;
  hevc_sample_grow_fn grow;
  hevc_sample_free_fn free;
};

template <class T, class R>
class BaseAllocator {
 public:
  virtual ~BaseAllocator() = default;
  virtual T* allocate(uint32_t flags, size_t size) = 0;
  virtual R release(T* object) = 0;
  virtual R resize(T* object, size_t size) = 0;
  virtual bool isValid() const = 0;
};

class BaseMemoryAllocator : public BaseAllocator<void, int> {};

// Added to every request the decoder makes for its own objects; the default
// callbacks ignore it, a caller's may use it to tell them apart.
inline constexpr uint32_t kDecoderObjectFlag = 0x80;

template <class Cbs, class Exception>
class WklMemoryAllocator final : public BaseMemoryAllocator {
 public:
  WklMemoryAllocator(void* ctx, const Cbs& callbacks, uint32_t flagWord = kDecoderObjectFlag)
      : ctx_(ctx), callbacks_(callbacks), flagWord_(flagWord) {}

  void* allocate(uint32_t flags, size_t size) override {
    void* block = callbacks_.alloc(ctx_, flags | flagWord_, size);
    if (block == nullptr) throw Exception();
    return block;
  }
  int release(void* block) override {
    if (block != nullptr && callbacks_.free(ctx_, block) != 0) throw Exception();
    return 0;
  }
  int resize(void*, size_t) override { return 0; }
  bool isValid() const override { return callbacks_.alloc != nullptr && callbacks_.free != nullptr; }

 private:
  void* ctx_;
  Cbs callbacks_;
  uint32_t flagWord_;
};

using DecoderMemoryAllocator = WklMemoryAllocator<MemAllocatorCBs, MemoryException>;

// Pictures and samples: the caller's own allocation callbacks, plus a memory
// allocator over the memory pair for the decoder objects that go with them.
template <class T, class Cbs, class R, class Exception>
class BaseDataAllocator : public BaseAllocator<T, R> {
 public:
  BaseDataAllocator(void* ctx, const Cbs& callbacks, const MemAllocatorCBs& memory)
      : ctx_(ctx), callbacks_(callbacks), memory_(ctx, memory) {}

  DecoderMemoryAllocator& memory() { return memory_; }
  void* context() const { return ctx_; }
  const Cbs& callbacks() const { return callbacks_; }

 protected:
  void* ctx_;
  Cbs callbacks_;
  DecoderMemoryAllocator memory_;
};

template <class T, class Cbs>
class WqkAllocator;

template <>
class WqkAllocator<tz7_Picture const, FrameAllocatorCBs> final
    : public BaseDataAllocator<tz7_Picture const, FrameAllocatorCBs, hevc_error_t, MemoryException> {
 public:
  WqkAllocator(void* ctx, const FrameAllocatorCBs& callbacks, const MemAllocatorCBs& memory, int32_t allocatorValue)
      : BaseDataAllocator(ctx, callbacks, memory), allocatorValue_(allocatorValue) {}

  // Pictures are made with their geometry by the decoder core, which calls
  // the picture callback itself.
  tz7_Picture const* allocate(uint32_t, size_t) override { return nullptr; }
  hevc_error_t release(tz7_Picture const* picture) override {
    if (picture != nullptr && callbacks_.free(ctx_, const_cast<tz7_Picture*>(picture)) != 0) throw MemoryException();
    return HEVC_OK;
  }
  hevc_error_t resize(tz7_Picture const*, size_t) override { return HEVC_OK; }
  bool isValid() const override {
    return callbacks_.alloc != nullptr && callbacks_.free != nullptr && memory_.isValid();
  }
  int32_t allocatorValue() const { return allocatorValue_; }

 private:
  int32_t allocatorValue_;
};

template <>
class WqkAllocator<tz7_MediaSample const, MsAllocatorCBs> final
    : public BaseDataAllocator<tz7_MediaSample const, MsAllocatorCBs, hevc_error_t, MemoryException> {
 public:
  using BaseDataAllocator::BaseDataAllocator;

  // Samples are made by calling the sample callback directly.
  tz7_MediaSample const* allocate(uint32_t, size_t) override { return nullptr; }
  hevc_error_t release(tz7_MediaSample const* sample) override {
    if (sample != nullptr && callbacks_.free(ctx_, const_cast<tz7_MediaSample*>(sample)) != 0) {
      throw MemoryException();
    }
    return HEVC_OK;
  }
  hevc_error_t resize(tz7_MediaSample const* sample, size_t capacity) override {
    if (callbacks_.grow(ctx_, capacity, const_cast<tz7_MediaSample*>(sample)) != 0) throw MemoryException();
    return HEVC_OK;
  }
  bool isValid() const override {
    return callbacks_.alloc != nullptr && callbacks_.grow != nullptr && callbacks_.free != nullptr &&
           memory_.isValid();
  }
};

using PictureAllocator = WqkAllocator<tz7_Picture const, FrameAllocatorCBs>;
using SampleAllocator = WqkAllocator<tz7_MediaSample const, MsAllocatorCBs>;

}  // namespace wqkhevc

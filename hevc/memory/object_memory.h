// Decoder objects live in memory from the caller's callbacks: made with
// newObject, owned through OwnedBy or shared through share(), and given back
// by ObjMethodDeleter. Standard containers inside the decoder take their
// memory the same way through CallbackAllocator.
#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "hevc/memory/allocators.h"

namespace wqkhevc {

// Runs the object's destructor, then gives its memory to the allocator's
// release. A failing release cannot be reported from a destructor; the block
// is lost to the decoder either way, so the failure is dropped here.
template <class R, class Alloc, class T>
class ObjMethodDeleter {
 public:
  ObjMethodDeleter() = default;
  explicit ObjMethodDeleter(Alloc* allocator) : allocator_(allocator) {}
  // Lets an owner of a derived object become an owner of its base.
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  ObjMethodDeleter(const ObjMethodDeleter<R, Alloc, U>& other) : allocator_(other.allocator()) {}

  void operator()(T* object) const noexcept {
    if (object == nullptr) return;
    auto* block = const_cast<std::remove_const_t<T>*>(object);
    if constexpr (std::is_trivially_destructible_v<T>) {
      giveBack(block);
    } else {
      // The memory starts where the whole object does, not at its base.
      void* start = block;
      if constexpr (std::is_polymorphic_v<T>) start = dynamic_cast<void*>(block);
      std::destroy_at(block);
      giveBack(start);
    }
  }

  Alloc* allocator() const { return allocator_; }

 private:
  template <class P>
  void giveBack(P* block) const noexcept {
    try {
      allocator_->release(block);
    } catch (...) {
    }
  }

  Alloc* allocator_ = nullptr;
};

template <class T>
using ObjectDeleter = ObjMethodDeleter<int, BaseMemoryAllocator, T>;

template <class T>
using OwnedBy = std::unique_ptr<T, ObjectDeleter<T>>;

// Destroys an object of newObject and gives its memory back.
template <class T>
void deleteObject(BaseMemoryAllocator& allocator, T* object) noexcept {
  ObjectDeleter<T>{&allocator}(object);
}

inline uint32_t alignmentFlags(size_t alignment) {
  if (alignment > 64) return HEVC_ALIGN_4096;
  if (alignment > 32) return HEVC_ALIGN_64;
  if (alignment > 16) return HEVC_ALIGN_32;
  return 0;
}

// Makes a T in memory from the allocator; the memory goes back when the
// constructor throws.
template <class T, class... Args>
T* newObject(BaseMemoryAllocator& allocator, Args&&... args) {
  void* block = allocator.allocate(alignmentFlags(alignof(T)), sizeof(T));
  try {
    return new (block) T(std::forward<Args>(args)...);
  } catch (...) {
    deleteObject(allocator, static_cast<char*>(block));
    throw;
  }
}

template <class T, class... Args>
OwnedBy<T> makeOwned(BaseMemoryAllocator& allocator, Args&&... args) {
  return OwnedBy<T>(newObject<T>(allocator, std::forward<Args>(args)...), ObjectDeleter<T>(&allocator));
}

// A standard-library allocator over the decoder's memory allocator.
template <class T>
class CallbackAllocator {
 public:
  using value_type = T;

  explicit CallbackAllocator(BaseMemoryAllocator& memory) noexcept : memory_(&memory) {}
  template <class U>
  CallbackAllocator(const CallbackAllocator<U>& other) noexcept : memory_(other.memory()) {}

  T* allocate(size_t n) {
    if (n > std::numeric_limits<size_t>::max() / sizeof(T)) throw MemoryException();
    return static_cast<T*>(memory_->allocate(alignmentFlags(alignof(T)), n * sizeof(T)));
  }
  void deallocate(T* p, size_t) noexcept {
    try {
      memory_->release(p);
    } catch (...) {
    }
  }

  BaseMemoryAllocator* memory() const noexcept { return memory_; }
  template <class U>
  bool operator==(const CallbackAllocator<U>& other) const noexcept {
    return memory_ == other.memory();
  }

 private:
  BaseMemoryAllocator* memory_;
};

// Shares an object that `owner` gives back; the reference count lives in
// memory from `blocks`. When that memory cannot be had, the object is given
// back at once and MemoryException thrown.
template <class T, class Alloc>
std::shared_ptr<T> share(T* object, Alloc& owner, BaseMemoryAllocator& blocks) {
  using Deleter = ObjMethodDeleter<decltype(owner.release(object)), Alloc, T>;
  return std::shared_ptr<T>(object, Deleter(&owner), CallbackAllocator<T>(blocks));
}

}  // namespace wqkhevc

// Keeps decoder objects alive while the user holds them: a multimap from the
// address the user got (an output picture, a reported sample) to a shared
// reference, with a lock of its own so that the output stage may insert
// while the user's thread takes.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "hevc/memory/object_memory.h"
#include "hevc/runtime/wkl_sync.h"

namespace tz7 {

template <class T, class Key>
class DataHolder {
 public:
  explicit DataHolder(wqkhevc::BaseMemoryAllocator& blocks)
      : entries_(0, std::hash<Key>(), std::equal_to<Key>(), Allocator(blocks)) {}

  // MemoryException when the entry cannot be stored; `value` is then dropped.
  void insert(Key key, std::shared_ptr<T> value) {
    std::lock_guard guard(lock_);
    entries_.emplace(key, std::move(value));
  }

  // Removes one entry with this key and drops its reference; nothing for a
  // key that is not held.
  void take(Key key) {
    std::shared_ptr<T> dropped;  // released after the lock: it may call back into the user
    std::lock_guard guard(lock_);
    const auto found = entries_.find(key);
    if (found == entries_.end()) return;
    dropped = std::move(found->second);
    entries_.erase(found);
  }

  size_t size() {
    std::lock_guard guard(lock_);
    return entries_.size();
  }

 private:
  using Entry = std::pair<const Key, std::shared_ptr<T>>;
  using Allocator = wqkhevc::CallbackAllocator<Entry>;

  wqkhevc::WklLock lock_;
  std::unordered_multimap<Key, std::shared_ptr<T>, std::hash<Key>, std::equal_to<Key>, Allocator> entries_;
};

}  // namespace tz7

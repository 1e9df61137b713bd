// The SEI messages of one NAL unit or picture: pairs of a payload sample and
// its two-byte description, in arrival order.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <utility>

#include "hevc/memory/object_memory.h"
#include "hevc_dec.h"

namespace tz7 {

class GenericMediaSampleContainer {
 public:
  virtual ~GenericMediaSampleContainer() = default;
  virtual void clear() = 0;
};

template <class Sample, class Info>
class MediaSampleContainer final : public GenericMediaSampleContainer {
 public:
  using Entry = std::pair<std::shared_ptr<Sample>, std::shared_ptr<Info>>;

  explicit MediaSampleContainer(wqkhevc::BaseMemoryAllocator& blocks) : entries_(Allocator(blocks)) {}

  void clear() override { entries_.clear(); }
  void push(std::shared_ptr<Sample> sample, std::shared_ptr<Info> info) {
    entries_.emplace_back(std::move(sample), std::move(info));
  }
  // Moves every entry of `other` to the end of this one and empties `other`.
  virtual void append(MediaSampleContainer& other) {
    for (Entry& entry : other.entries_) entries_.push_back(std::move(entry));
    other.clear();
  }

  size_t size() const { return entries_.size(); }
  const Entry& operator[](size_t i) const { return entries_[i]; }

 private:
  using Allocator = wqkhevc::CallbackAllocator<Entry>;
  std::deque<Entry, Allocator> entries_;
};

}  // namespace tz7

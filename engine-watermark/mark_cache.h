// The last rendered watermarks, kept between images so that a batch with the
// same settings and the same displayed size renders its mark once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine-protocol/poison_mutex.h"
#include "engine-protocol/request.h"
#include "engine-watermark/mark.h"

namespace kestrova {

// "t:White:Hello" for text marks, "l:<digest>" for logos.
std::string mark_key(const WatermarkOptions& options);

class MarkCache {
 public:
  static constexpr std::size_t kCapacity = 16;

  // The first entry for this key, displayed width and height and size, or
  // nothing. The height belongs to the match because it can limit the
  // mark's size: a mark made for a tall image may be too high for a lower
  // one of the same width. A hit does not refresh the entry.
  std::shared_ptr<const Mark> lookup_mark(const std::string& key, std::uint32_t width, std::uint32_t height,
                                          std::uint32_t size);

  // Appends a mark rendered after a miss; the oldest entry goes when the
  // cache is full. Never called while rendering.
  void insert_mark(std::string key, std::uint32_t width, std::uint32_t height, std::uint32_t size,
                   std::shared_ptr<const Mark> mark);

  std::size_t size_for_tests();

 private:
  struct Entry {
    std::string key;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t size;
    std::shared_ptr<const Mark> mark;
  };

  // A thread that died holding the lock leaves the cache bypassed: every
  // lookup misses and nothing is kept, so marks are still drawn.
  PoisonMutex lock_;
  std::vector<Entry> entries_;
};

}  // namespace kestrova

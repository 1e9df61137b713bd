/*
 * Holds finished marks in insertion order behind one lock, so a lookup scans from the oldest entry
 * and eviction takes the front one.
 */
#include "engine-watermark/mark_cache.h"

namespace kestrova {

// The free text comes last, after a fixed prefix and colour, so colons inside it can't make two
// different marks share a key.
std::string mark_key(const WatermarkOptions& options) {
  if (const auto* text = std::get_if<TextMark>(&options.mark))
    return std::string("t:") + (text->color == WatermarkColor::white ? "White" : "Black") + ":" + text->text;
  return "l:" + std::get<LogoMark>(options.mark).sha256;
}

std::shared_ptr<const Mark> MarkCache::lookup_mark(const std::string& key, std::uint32_t width, std::uint32_t height,
                                                   std::uint32_t size) {
  PoisonGuard guard(lock_);
  if (guard.poisoned()) return nullptr;
  for (const Entry& e : entries_)
    if (e.width == width && e.height == height && e.size == size && e.key == key) return e.mark;
  return nullptr;
}

void MarkCache::insert_mark(std::string key, std::uint32_t width, std::uint32_t height, std::uint32_t size,
                            std::shared_ptr<const Mark> mark) {
  PoisonGuard guard(lock_);
  if (guard.poisoned()) return;
  // Eviction drops only the cache's reference; an image still drawing that mark keeps it alive.
  if (entries_.size() >= kCapacity) entries_.erase(entries_.begin());
  entries_.push_back(Entry{std::move(key), width, height, size, std::move(mark)});
}

std::size_t MarkCache::size_for_tests() {
  PoisonGuard guard(lock_);
  return entries_.size();
}

}  // namespace kestrova

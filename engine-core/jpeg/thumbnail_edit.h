// What an edit of an embedded thumbnail did to the segment that carried it.
#pragma once

#include <cstdint>
#include <vector>

namespace kestrova {

enum class ThumbnailEditKind {
  unchanged,   // the segment holds no thumbnail
  replaced,    // the segment now carries the given thumbnail
  removed,     // the thumbnail is gone, the rest of the segment stays
  unreadable,  // a segment too damaged to edit: it is left out whole
  dropped,     // the segment held nothing but the thumbnail: it is left out whole
};

struct ThumbnailEdit {
  ThumbnailEditKind kind = ThumbnailEditKind::unchanged;
  std::vector<std::uint8_t> segment;  // the new segment when replaced or removed
};

}  // namespace kestrova

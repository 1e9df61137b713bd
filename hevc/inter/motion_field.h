// A picture's motion field: one record per 16x16 luma block, holding the
// motion of the PU that covers the block's top-left sample. Records keep the
// picture order count distance to each reference instead of a reference
// index, so that a later picture can use them without this picture's lists.
#pragma once

#include <cstdint>

namespace wqkhevc {

struct MotionListEntry {
  static constexpr uint8_t kLongTerm = 1;  // the reference was a long-term picture
  static constexpr uint8_t kUsed = 2;      // the list is used

  uint32_t mv = 0;          // motion vector word
  int8_t pocDistance = 0;   // Clip3(-128, 127, POC of the picture - POC of the reference)
  uint8_t flags = 0;
  uint16_t reserved = 0;

  bool used() const { return flags & kUsed; }
  bool longTerm() const { return flags & kLongTerm; }
};

// Both flags bytes zero: no motion (intra, or not written).
struct MotionRecord {
  MotionListEntry list[2];
};
static_assert(sizeof(MotionRecord) == 16, "the picture allocates 16 bytes per 16x16 block");

// A view of the records of one picture, row-major, (width + 15) / 16 per row.
// Positions outside the field read as no motion and are never written.
struct MotionField {
  MotionRecord* records = nullptr;
  int lumaWidth = 0;
  int lumaHeight = 0;

  int columns() const { return (lumaWidth + 15) >> 4; }
  int rows() const { return (lumaHeight + 15) >> 4; }
  bool contains(int column, int row) const {
    return records && column >= 0 && row >= 0 && column < columns() && row < rows();
  }
  MotionRecord motionAt(int column, int row) const {
    return contains(column, row) ? records[row * columns() + column] : MotionRecord{};
  }
  void storeMotion(int column, int row, const MotionRecord& record) const {
    if (contains(column, row)) records[row * columns() + column] = record;
  }
};

}  // namespace wqkhevc

// What the slice data decoder needs of CTU reconstruction: an object per
// reconstruction row that is told each slice and then turns one CTU's
// syntax into samples. The reconstructor itself lives elsewhere; it is
// reached only through this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "hevc/entropy/ctu_records.h"
#include "hevc_syntax.h"

namespace wqkhevc {

// One CTU of the picture and its records.
struct CtuCursor {
  uint32_t column = 0;  // in CTBs, inside the picture
  uint32_t row = 0;
  uint32_t ctb = 0;  // raster address
  CtuSyntax* syntax = nullptr;
  const CtuCoefficients* coefficients = nullptr;
  uint8_t* motion = nullptr;
  CtuOwner* owner = nullptr;
};

// The slice a reconstruction row works on: its header (the independent
// segment's fields with this segment's address), the first CTB of its
// independent segment (neighbours before it lie in another slice), its
// parameter sets, the tile it lies in (first column and row, end column, in
// CTBs), and the line the rows of one slice data decoder share (what the row
// above left along its bottom edge): lineBytes of the factory's lineBytes,
// zero when first made and afterwards as the reconstructors leave it.
struct ReconSlice {
  const SliceHeader* header;
  uint32_t sliceAddress;
  const tz7_Sps* sps;
  const tz7_Pps* pps;
  uint32_t tileFirstColumn, tileFirstRow, tileEndColumn;
  uint8_t* line;
  size_t lineBytes;
};

class CtuReconstructor {
 public:
  virtual ~CtuReconstructor() = default;
  // Before the first CTU of each slice item this row reconstructs.
  virtual void startSlice(const ReconSlice& slice) = 0;
  // Reconstructs one CTU whose syntax has been decoded. Throws the
  // decoder's exceptions (or an hevc_error_t) on failure.
  virtual void decodeCtu(const CtuCursor& cursor) = 0;
};

// Makes the reconstructor of one row for a sample type: 1 for 8-bit
// pictures, 2 for deeper ones. Called when a picture's sample type differs
// from the row's current reconstructor; may throw MemoryException.
class CtuReconstructorFactory {
 public:
  virtual ~CtuReconstructorFactory() = default;
  virtual std::unique_ptr<CtuReconstructor> create(int sampleType) = 0;
  // The bytes of the shared line for a picture `width` luma samples wide.
  virtual size_t lineBytes(uint32_t /*width*/) { return 0; }
};

}  // namespace wqkhevc

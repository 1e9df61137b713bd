// The source's DCT coefficients as the quality search reads and rewrites
// them. They live either in libjpeg's virtual block arrays (a JPEG read as
// it is) or in the component records of the intermediate DCT file (after a
// DCT-domain resize, with a dequantised copy to fill). Both are reached the
// same way: a table of block-row pointers, made once, so that no block
// access goes back through libjpeg.
#pragma once

#include <cstdint>
#include <vector>

#include "libqz/dct_header.h"
#include "libqz/jpeg/libjpeg.h"

namespace qz::search {

inline constexpr int kBlockSize = 64;

struct ComponentLayout {
  int widthInBlocks = 0;
  int heightInBlocks = 0;
  int width = 0;  // the decoded plane, in pixels; also its row stride
  int height = 0;
  int table = 0;  // source quantisation table slot
};

// Where the coefficients come from; what the caller handed over.
struct CoefficientSource {
  dctcomp* comps = nullptr;  // DCT-file store: coefficient arrays; libjpeg store: ignored
  const dcthdr* hdr = nullptr;
  int numTables = 0;
  jpeg_decompress_struct* srcinfo = nullptr;  // libjpeg store
  jvirt_barray_ptr* coefArrays = nullptr;     // libjpeg store
  bool isUseFIODCT = false;
};

class CoefficientStore {
 public:
  // Checks that the records describe a usable image (sizes, table slots,
  // arrays present) and makes the row tables. Throws std::invalid_argument
  // when they do not, std::bad_alloc when memory runs out.
  explicit CoefficientStore(const CoefficientSource& source);

  int components() const { return static_cast<int>(layouts_.size()); }
  const ComponentLayout& layout(int c) const { return layouts_[static_cast<std::size_t>(c)]; }
  // The header as the search sees it: the caller's, with sizes it left out
  // taken from the coefficients.
  const dcthdr& header() const { return header_; }

  // The 64 coefficients (natural order) of block (by, bx) of component c.
  std::int16_t* block(int c, int by, int bx) const {
    return rows_[static_cast<std::size_t>(c)][static_cast<std::size_t>(by)] + static_cast<std::ptrdiff_t>(bx) * kBlockSize;
  }
  // The DCT-file store's dequantised copy of that block; null for the
  // libjpeg store, which keeps none.
  std::int16_t* dequantizedBlock(int c, int by, int bx) const {
    std::int16_t* base = dequantized_[static_cast<std::size_t>(c)];
    if (!base) return nullptr;
    return base + (static_cast<std::ptrdiff_t>(by) * layout(c).widthInBlocks + bx) * kBlockSize;
  }

 private:
  void bindLibjpeg(const CoefficientSource& source);
  void bindDctFile(const CoefficientSource& source);
  void check(const CoefficientSource& source) const;

  dcthdr header_;
  std::vector<ComponentLayout> layouts_;
  std::vector<std::vector<std::int16_t*>> rows_;
  std::vector<std::int16_t*> dequantized_;
};

}  // namespace qz::search

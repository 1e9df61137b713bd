// The CTU-data export a decoder fills for every picture when its settings
// ask for it: a header (tz7_CtuExportHeader), the CTU syntax records and
// motion blocks copied once the slices are done, and unless compact the
// residual samples that reconstruction writes as it goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "hevc/memory/allocators.h"
#include "hevc_dec.h"

namespace wqkhevc {

class PictureContext;

// Residual int16 entries per CTU: 64x64 luma, then 32x32 Cb and 32x32 Cr.
inline constexpr size_t kExportResidualEntries = 6144;
inline constexpr int kExportLumaStride = 64;
inline constexpr int kExportChromaStride = 32;
inline constexpr size_t kExportCbOffset = 4096;
inline constexpr size_t kExportCrOffset = 5120;

struct CtuExportLayout {
  uint32_t columns = 0;
  uint32_t rows = 0;
  uint64_t syntaxOffset = 0;
  uint64_t motionOffset = 0;
  uint64_t residualOffset = 0;  // 0 when compact
  uint64_t size = 0;

  static CtuExportLayout of(uint32_t width, uint32_t height, int log2CtbSize, bool compact);
};

// The most bytes one picture's export may ask for.
inline constexpr uint64_t kMaxCtuExportBytes = uint64_t{2} << 30;

// A zeroed export buffer with its header written, from `memory`.
// MemoryException when the picture's export would pass kMaxCtuExportBytes
// or the allocator fails.
std::shared_ptr<uint8_t> makeCtuExport(BaseMemoryAllocator& memory, const tz7_RecPictureInfo& info,
                                       const tz7_Sps& sps, const tz7_Pps& pps, const SliceHeader& slice,
                                       int chromaFormat, bool compact);

// Where the residual of the CTU at CTB raster index `ctb` goes; null for a
// compact export.
int16_t* exportedResidual(uint8_t* buffer, uint32_t ctb);

// Copies the picture's CTU syntax records and motion blocks into the
// export; nothing when the picture's CTB layout is not the export's.
void finishCtuExport(uint8_t* buffer, PictureContext& ctus);

}  // namespace wqkhevc

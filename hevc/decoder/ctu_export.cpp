/*
 * Lays out, allocates and fills one picture's export as a single block: header, syntax records,
 * motion blocks and, unless compact, residuals. makeCtuExport must come first, because it stores
 * the offsets in the header, and the other two functions find their sections by reading them back.
 * Residuals are written in place through exportedResidual, while finishCtuExport copies the other
 * two sections from the picture context.
 */
#include "hevc/decoder/ctu_export.h"

#include <cstring>

#include "hevc/base/exceptions.h"
#include "hevc/memory/object_memory.h"
#include "hevc/slice/ctu_storage.h"

namespace wqkhevc {
namespace {

// Rounds up to a multiple of 64: 100 becomes 128, and 128 stays 128.
uint64_t alignUp(uint64_t value) { return (value + 63) & ~uint64_t{63}; }

const tz7_CtuExportHeader& headerOf(const uint8_t* buffer) {
  return *reinterpret_cast<const tz7_CtuExportHeader*>(buffer);
}

}  // namespace

// Partial CTBs at the right and bottom count as whole ones: 1920x1080 with 64x64 CTBs gives 30
// columns, 17 rows and n = 510. Counts are multiplied in 64 bits so that makeCtuExport can test
// the true size against its limit.
CtuExportLayout CtuExportLayout::of(uint32_t width, uint32_t height, int log2CtbSize, bool compact) {
  CtuExportLayout l;
  const uint32_t ctb = 1u << log2CtbSize;
  l.columns = (width + ctb - 1) / ctb;
  l.rows = (height + ctb - 1) / ctb;
  const uint64_t n = uint64_t{l.columns} * l.rows;
  l.syntaxOffset = alignUp(sizeof(tz7_CtuExportHeader));
  l.motionOffset = alignUp(l.syntaxOffset + n * sizeof(CtuSyntax));
  l.size = l.motionOffset + n * kMotionBlockBytes;
  if (!compact) {
    l.residualOffset = alignUp(l.size);
    l.size = l.residualOffset + n * kExportResidualEntries * sizeof(int16_t);
  }
  return l;
}

std::shared_ptr<uint8_t> makeCtuExport(BaseMemoryAllocator& memory, const tz7_RecPictureInfo& info,
                                       const tz7_Sps& sps, const tz7_Pps& pps, const SliceHeader& slice,
                                       int chromaFormat, bool compact) {
  const int log2Ctb = sps.log2_ctb;
  const CtuExportLayout l = CtuExportLayout::of(sps.width, sps.height, log2Ctb, compact);
  // The CTB counts go into 16-bit header fields; the decoder's picture cap
  // keeps them far below that.
  if (l.size > kMaxCtuExportBytes || l.columns > 0xFFFF || l.rows > 0xFFFF) throw MemoryException();
  // The block itself is requested with 64-byte alignment, so the aligned offsets become aligned
  // addresses.
  auto* block = static_cast<uint8_t*>(memory.allocate(HEVC_ALIGN_64, static_cast<size_t>(l.size)));
  // Takes ownership at once: if allocating the control block throws, shared_ptr runs the deleter
  // on the block. The deleter is given the allocator's address, so `memory` must outlive the
  // buffer.
  std::shared_ptr<uint8_t> buffer(block, ObjectDeleter<uint8_t>(&memory), CallbackAllocator<uint8_t>(memory));
  // Must precede the header writes. CTUs whose residual is never written then read as zero.
  std::memset(block, 0, static_cast<size_t>(l.size));
  tz7_CtuExportHeader& h = *reinterpret_cast<tz7_CtuExportHeader*>(block);
  h.decode_number = info.decode_number;
  h.poc = info.poc;
  h.compact = compact ? 1 : 0;
  h.idr = info.idr ? 1 : 0;
  h.ctb_columns = static_cast<uint16_t>(l.columns);
  h.ctb_rows = static_cast<uint16_t>(l.rows);
  h.log2_ctb_size = static_cast<uint8_t>(log2Ctb);
  h.chroma_format = static_cast<uint8_t>(chromaFormat);
  h.ctu_record_bytes = sizeof(CtuSyntax);
  h.motion_block_bytes = kMotionBlockBytes;
  h.syntax_offset = l.syntaxOffset;
  h.motion_offset = l.motionOffset;
  h.residual_offset = l.residualOffset;
  h.size = l.size;
  h.sps = sps;
  h.pps = pps;
  h.slice = slice;
  return buffer;
}

int16_t* exportedResidual(uint8_t* buffer, uint32_t ctb) {
  const tz7_CtuExportHeader& h = headerOf(buffer);
  // An index past the last CTB also gives null.
  if (h.compact || ctb >= uint32_t{h.ctb_columns} * h.ctb_rows) return nullptr;
  // The offset is in bytes but the index in int16 entries, so the addition comes before the cast.
  // CTB 2 starts 12288 entries, or 24576 bytes, into the section.
  return reinterpret_cast<int16_t*>(buffer + h.residual_offset) + size_t{ctb} * kExportResidualEntries;
}

void finishCtuExport(uint8_t* buffer, PictureContext& ctus) {
  const tz7_CtuExportHeader& h = headerOf(buffer);
  // The copies below take their length from the picture context, so a different layout could run
  // past the sections sized for this buffer.
  if (ctus.widthInCtbs() != h.ctb_columns || ctus.heightInCtbs() != h.ctb_rows ||
      ctus.log2CtbSize() != h.log2_ctb_size) {
    return;
  }
  const uint32_t n = ctus.ctbCount();
  if (n == 0) return;
  // One copy covers the picture, which relies on the records lying contiguously in CTB order from
  // index 0.
  std::memcpy(buffer + h.syntax_offset, &ctus.syntax(0), size_t{n} * sizeof(CtuSyntax));
  std::memcpy(buffer + h.motion_offset, ctus.motionBlock(0), size_t{n} * kMotionBlockBytes);
}

}  // namespace wqkhevc

/*
 * Walks the slice segments of a stream through the entropy decoder and gathers what goes wrong as
 * text, so one bad segment does not stop the walk. put sends parameter sets to the harness and
 * slice units through walkSegment to walkSegmentData, which parses the header, positions the
 * decoder and decodes CTU by CTU. Coverage counts, the line above and the last independent header
 * live in members and carry over between segments, so units must come in stream order. Coverage is
 * checked in finish, which runs when the next picture starts and must be called after the last
 * put.
 */
#include "hevc/tests/entropy_walk.h"

#include <algorithm>
#include <cstring>

#include "hevc/syntax/syntax_values.h"
#include "hevc/syntax/tile_layout.h"
#include "hevc/tests/bit_writer.h"

namespace hevc_test {

using namespace wqkhevc;

// where_ is set by put before a segment is walked. A coverage failure found while the next picture
// starts therefore carries the label of the segment that starts it.
void EntropyWalker::fail(const std::string& what) { failures.push_back(where_ + ": " + what); }

void EntropyWalker::putStream(const std::vector<uint8_t>& annexB) {
  for (const auto& nal : splitAnnexB(annexB)) put(nal);
  finish();
}

void EntropyWalker::put(const std::vector<uint8_t>& nal) {
  if (nal.size() < 2) return;
  // The type sits in bits 1 to 6 of the first header byte: 0x42 gives 33, a sequence parameter
  // set. Types 10 to 15 fall between the two slice ranges and are skipped.
  const int type = (nal[0] >> 1) & 63;
  if (type >= 32 && type <= 34) {
    harness_.put(nal);
  } else if (type <= 21 && (type <= 9 || type >= 16)) {
    where_ = "segment " + std::to_string(stats.segments);
    walkSegment(nal);
  }
}

void EntropyWalker::startPicture(const tz7_Sps& sps) {
  // The old picture must be checked before covered_ is overwritten, and before stats.pictures
  // moves on, since the message quotes that number.
  finish();
  this->sps = sps;
  const CtbGeometry ctbs = ctbGeometry(sps);
  widthInCtbs_ = ctbs.widthInCtbs;
  covered_.assign(ctbs.sizeInCtbs(), 0);
  aboveLine_.assign((sps.width + 7) / 8, 0);
  if (keepRecords_) {
    records.assign(ctbs.sizeInCtbs(), CtuSyntax{});
    coefficients.assign(size_t{ctbs.sizeInCtbs()} * 3 * 4096, 0);
    averageQp.assign(ctbs.sizeInCtbs(), 0);
  }
  inPicture_ = true;
  ++stats.pictures;
}

void EntropyWalker::finish() {
  // Clearing inPicture_ at the end makes a second call do nothing, so callers may finish after
  // putStream has already done so.
  if (!inPicture_) return;
  for (size_t i = 0; i < covered_.size(); ++i) {
    if (covered_[i] != 1) {
      fail("picture " + std::to_string(stats.pictures) + " CTB " + std::to_string(i) + " decoded " +
           std::to_string(covered_[i]) + " times");
    }
  }
  inPicture_ = false;
}

void EntropyWalker::walkSegment(const std::vector<uint8_t>& nal) {
  try {
    walkSegmentData(nal);
  } catch (const WqkHevcException& e) {
    fail(std::string("CTU failed: ") + e.message());
  } catch (hevc_error_t code) {
    fail("failed with " + std::to_string(code));
  }
}

void EntropyWalker::walkSegmentData(const std::vector<uint8_t>& nal) {
  const SliceResult r = harness_.slice(nal);
  if (r.missingSets || r.code < 0) {
    fail("header refused: " + std::to_string(r.code));
    return;
  }
  const tz7_Pps& pps = *harness_.store().ppsAt(r.header.pps_id);
  const tz7_Sps& sps = *harness_.store().spsAt(pps.sps_id);
  if (r.first) {
    startPicture(sps);
    if (onPicture) onPicture(sps, pps, r.header);
  }
  // Without a started picture covered_ and aboveLine_ are empty or belong to an earlier picture,
  // so the segment is not decoded.
  if (!inPicture_) {
    fail("no picture started");
    return;
  }
  ++stats.segments;
  const bool dependent = r.header.flags & TZ7_SLICE_DEPENDENT;
  if (dependent && !haveIndependent_) {
    fail("dependent segment first");
    return;
  }
  // A dependent segment repeats the fields of the last independent header but keeps its own
  // address. sliceAddress_ likewise stays at the independent segment's first CTB.
  SliceHeader header = dependent ? independent_ : r.header;
  header.segment_address = r.header.segment_address;
  if (!dependent) {
    independent_ = r.header;
    haveIndependent_ = true;
    sliceAddress_ = r.header.segment_address;
  }

  const TileLayout layout = TileLayout::of(pps, sps);
  const bool wpp = pps.flags & TZ7_PPS_ENTROPY_CODING_SYNC;
  const uint8_t* data = nal.data() + r.dataOffset;
  const uint8_t* const dataEnd = nal.data() + nal.size();
  reader_.reset(data, nal.size() - r.dataOffset, true);
  uint32_t address = header.segment_address;
  TileBounds tile = layout.tileBoundsAt(address);
  SbacDecoder& sbac = decoder_.sbac();
  decoder_.setAboveLine(aboveLine_.data(), aboveLine_.size());
  if (!dependent || layout.isTileStart(address)) {
    decoder_.startSlice(SliceCodingParams::fill(sps, pps, header, tile, address), &reader_);
  } else {
    // The index counts CTBs in raster order inside the tile. With a picture 10 CTBs wide and a
    // tile of columns 5 to 9 starting at row 1, address 27 is row 2, column 7, so the index is (2
    // - 1) * 5 + 7 - 5 = 7.
    const uint32_t tileWidth = tile.endColumn - tile.firstColumn;
    const int32_t index = static_cast<int32_t>((address / widthInCtbs_ - tile.firstRow) * tileWidth +
                                               address % widthInCtbs_ - tile.firstColumn);
    sbac.attachReader(&reader_);
    sbac.startSubstream(index, header.slice_qp, true);
  }

  size_t substream = 0;
  uint64_t substreamStart = 0;  // bytes into the slice data
  // Entry points are substream lengths that add up: lengths 100 and 80 put the ends at bytes 100
  // and 180. The last substream has no entry point, so running out of them here is a failure.
  const auto substreamEnds = [&]() {
    ++stats.substreams;
    if (substream >= r.entryPoints.size()) {
      fail("a substream beyond the entry points");
      return false;
    }
    const uint64_t expected = substreamStart + r.entryPoints[substream];
    const auto at = static_cast<uint64_t>(reader_.position() - data);
    if (at != expected) {
      fail("substream " + std::to_string(substream) + " ends at byte " + std::to_string(at) + ", entry point at " +
           std::to_string(expected));
      return false;
    }
    substreamStart = expected;
    ++substream;
    return true;
  };

  {
    for (;;) {
      const uint32_t column = tile.firstColumn + static_cast<uint32_t>(sbac.column());
      const uint32_t row = tile.firstRow + static_cast<uint32_t>(sbac.row());
      const uint32_t ctb = row * widthInCtbs_ + column;
      // Damaged data can carry the walk past the last CTB, so this check has to come before ctb
      // indexes covered_, records or coefficients.
      if (ctb >= covered_.size()) {
        fail("walked past the picture");
        return;
      }
      ++covered_[ctb];
      CtuSyntax& record = keepRecords_ ? records[ctb] : scratchRecord_;
      int16_t* levels = keepRecords_ ? coefficients.data() + size_t{ctb} * 3 * 4096 : scratch_.data();
      const CtuCoefficients views{levels, levels + 4096, levels + 2 * 4096};
      const bool end = decoder_.decodeCtu(record, views);
      if (keepRecords_) averageQp[ctb] = decoder_.qpAverage().average;
      if (onCtu) {
        onCtu(CtuVisit{sps, pps, independent_, sliceAddress_, ctb == header.segment_address, static_cast<int>(column),
                       static_cast<int>(row), record, views});
      }
      ++stats.ctus;
      stats.cus += record.cuCount;
      stats.tus += record.tuCount;
      for (int i = 0; i < record.puCount; ++i) stats.pcmCus += (record.pu[i].flags & kPuPcm) ? 1 : 0;
      // The shared scratch block must be zero again before the next CTU. An observer clears it
      // itself, and kept records have a block per CTB that startPicture zeroed.
      if (!keepRecords_ && !onCtu) std::fill(scratch_.begin(), scratch_.end(), int16_t{0});
      // The end flag is tested before the tile and row checks, because a segment's last CTU may
      // also end a row or tile and no entry point follows it.
      if (end) break;
      if (sbac.row() == sbac.tileHeightInCtbs()) {
        // The slice goes on in the next tile, a substream of its own.
        if (!substreamEnds()) return;
        tile = layout.tileBounds(layout.tileIndexAt(tile.firstCtb) + 1);
        address = static_cast<uint32_t>(tile.firstCtb);
        decoder_.startSlice(SliceCodingParams::fill(sps, pps, header, tile, address), &reader_);
      } else if (wpp && sbac.column() == 0) {
        if (!substreamEnds()) return;
      }
    }
  }
  if (substream != r.entryPoints.size()) fail("entry points left over");
  // Zero words may follow the data, and in the raw unit they are broken up by emulation prevention
  // bytes of value 3, so both byte values are accepted.
  for (const uint8_t* p = reader_.position(); p < dataEnd; ++p) {
    if (*p != 0 && *p != 3) {
      fail("data after end_of_slice_segment_flag at byte " + std::to_string(p - data));
      break;
    }
  }
}

}  // namespace hevc_test

/*
 * Captures the records of a stream's last picture, then rebuilds that picture on two threads and
 * compares its planes with an expected decoding. Each thread has its own decoder and takes
 * alternate rows, while the planes, cells, motion grid and progress counters are shared. A row's
 * counter tells the row below how many CTUs are finished, which sets the order between the
 * threads.
 */
#include "hevc/tests/wavefront_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace hevc_test {

LastPictureRecords::LastPictureRecords(const std::vector<uint8_t>& stream) {
  // Each picture overwrites the one before, so the last remains. The callback holds this object's
  // address, which a copy would not update.
  walker.onPicture = [this](const tz7_Sps& s, const tz7_Pps& p, const SliceHeader& h) {
    sps = s;
    pps = p;
    header = h;
  };
  walker.putStream(stream);
}

void expectTwoThreadRowsMatch(LastPictureRecords& records, const DecodedPicture& expected,
                              const wqkhevc::ReconReferences* references) {
  const tz7_Sps& sps = records.sps;
  const int columns = (sps.width + 15) / 16;
  const int rows = (sps.height + 15) / 16;
  std::vector<uint8_t> planes[3];
  std::vector<uint8_t> cells(static_cast<size_t>((sps.width + 7) / 8) * ((sps.height + 7) / 8));
  std::vector<wqkhevc::NeighbourPu> grid;
  wqkhevc::ReconPicture picture;
  for (int c = 0; c < 3; ++c) {
    planes[c].assign(expected.planes[c].size(), 0);
    picture.planes[c] = planes[c].data();
    picture.strides[c] = expected.planeWidth(c);
  }
  picture.cells = cells.data();
  picture.cellStride = (sps.width + 7) / 8;
  if (references != nullptr) {
    grid.resize(wqkhevc::ReconPicture::motionGridCells(sps.width, sps.height));
    picture.motionGrid = grid.data();
  }
  std::vector<std::atomic<int>> done(static_cast<size_t>(rows));
  const auto worker = [&](int first) {
    wqkhevc::LcuDecoder<uint8_t> decoder;
    std::vector<uint32_t> motion(2 * wqkhevc::kMaxPusPerCtu);
    decoder.startPicture(&picture);
    for (int row = first; row < rows; row += 2) {
      ASSERT_TRUE(decoder.startSlice(sps, records.pps, records.header, 0, nullptr, references));
      for (int column = 0; column < columns; ++column) {
        // Column 0 waits for two finished CTUs above. The minimum lets the last column proceed:
        // with 5 columns, column 4 waits for 5, not 6.
        while (row > 0 && done[row - 1].load(std::memory_order_acquire) < std::min(column + 2, columns)) {
          std::this_thread::yield();
        }
        const size_t ctb = static_cast<size_t>(row) * columns + column;
        int16_t* levels = records.walker.coefficients.data() + ctb * 3 * 4096;
        const wqkhevc::CtuCoefficients views{levels, levels + 4096, levels + 2 * 4096};
        if (references != nullptr) {
          decoder.decodeCtu(column, row, records.walker.records[ctb], views, motion.data());
        } else {
          decoder.decodeCtu(column, row, records.walker.records[ctb], views);
        }
        // The release pairs with the acquire above, so the other thread sees this CTU's output
        // before its count.
        done[row].store(column + 1, std::memory_order_release);
      }
    }
  };
  std::thread second(worker, 1);
  worker(0);
  second.join();
  EXPECT_EQ(picture.failedCtus.load(), 0u);
  for (int c = 0; c < 3; ++c) EXPECT_TRUE(planes[c] == expected.planes[c]) << "plane " << c;
}

}  // namespace hevc_test

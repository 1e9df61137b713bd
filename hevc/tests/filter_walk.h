// Pictures reconstructed by a ReconWalker and then put through the loop
// filters, the way the picture stages run them once a picture's slices are
// done: while a picture is walked its CTU records, owner records and slice
// entries are kept, and when it is complete a FilterRun filters its planes
// in place from them.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "hevc/entropy/ctu_records.h"
#include "hevc/filters/loop_filter_params.h"
#include "hevc/filters/picture_planes.h"
#include "hevc/syntax/tile_layout.h"
#include "hevc/tests/recon_walk.h"

namespace hevc_test {

// What the loop filters of one picture read, in CTB raster order.
struct FilterInputs {
  wqkhevc::LoopFilterPicture picture;
  wqkhevc::SliceTable slices;
  std::vector<int> sliceIds;  // in the order the segments were added
  std::vector<wqkhevc::LoopFilterSlice> sliceEntries;
  std::vector<wqkhevc::CtuSyntax> syntax;
  std::vector<wqkhevc::CtuOwner> owners;
  wqkhevc::PicturePlanes planes;
};

using FilterRun = std::function<void(FilterInputs&)>;

// The filters one CTU after another on the calling thread.
void filterInOrder(FilterInputs& in);

class FilterWalker {
 public:
  explicit FilterWalker(FilterRun run);
  void putStream(const std::vector<uint8_t>& annexB);

  ReconWalker recon;

 private:
  void begin(const tz7_Sps& sps, const tz7_Pps& pps);
  void keep(const CtuVisit& ctu);
  void filterLast();

  FilterRun run_;
  FilterInputs inputs_;
  wqkhevc::TileLayout tiles_;
  bool pending_ = false;
};

}  // namespace hevc_test

/*
 * Filters each reconstructed picture once its last CTU is done, by wrapping the callbacks of the
 * ReconWalker. When a picture starts, the one before is filtered, then begin sets up empty inputs
 * over the new picture's planes, and keep fills them CTU by CTU. The last picture has no
 * successor, so putStream filters it after the walk finishes.
 */
#include "hevc/tests/filter_walk.h"

#include <memory>

#include "hevc/filters/boundary_strength.h"
#include "hevc/filters/deblocking.h"
#include "hevc/filters/loop_filter_stage.h"
#include "hevc/filters/sao.h"
#include "hevc/tests/bit_writer.h"

namespace hevc_test {

void filterInOrder(FilterInputs& in) {
  const size_t count = in.syntax.size();
  std::vector<wqkhevc::StrengthInputs> ctus(count);
  for (size_t i = 0; i < count; ++i) ctus[i] = {&in.syntax[i], nullptr, in.owners.data()};
  std::vector<wqkhevc::DeblockRecord> records(count);
  // Deblocking covers the whole picture before SAO starts, since SAO works on deblocked samples,
  // including those of neighbouring CTUs.
  wqkhevc::deblockPicture(in.picture, in.slices, in.planes, ctus.data(), records.data());
  const auto params = std::make_unique<wqkhevc::SaoCtuParams[][3]>(count);
  wqkhevc::saoPicture(in.picture, in.slices, in.planes, {in.syntax.data(), in.owners.data(), params.get()});
}

FilterWalker::FilterWalker(FilterRun run) : run_(std::move(run)) {
  // The handler already installed does the reconstruction, so it is saved and called from the new
  // one. The lambdas capture this, so the walker must stay at the address where it was built.
  auto startRecon = recon.walker.onPicture;
  recon.walker.onPicture = [this, startRecon](const tz7_Sps& sps, const tz7_Pps& pps, const SliceHeader& header) {
    filterLast();
    startRecon(sps, pps, header);
    begin(sps, pps);
  };
  auto reconstruct = recon.walker.onCtu;
  recon.walker.onCtu = [this, reconstruct](const CtuVisit& ctu) {
    reconstruct(ctu);
    keep(ctu);
  };
}

void FilterWalker::putStream(const std::vector<uint8_t>& annexB) {
  for (const auto& nal : splitAnnexB(annexB)) recon.put(nal);
  recon.finish();
  filterLast();
}

void FilterWalker::begin(const tz7_Sps& sps, const tz7_Pps& pps) {
  DecodedPicture& picture = recon.pictures.back();
  // A picture without luma samples is not marked pending, which turns keep and filterLast into
  // no-ops for it.
  pending_ = !picture.planes[0].empty();
  inputs_ = FilterInputs{};
  inputs_.picture = wqkhevc::LoopFilterPicture::of(sps, pps);
  const size_t count = static_cast<size_t>(inputs_.picture.ctbCount());
  inputs_.syntax.assign(count, wqkhevc::CtuSyntax{});
  inputs_.owners.assign(count, wqkhevc::CtuOwner{-1, -1, 0, 0, 0});
  inputs_.planes = wqkhevc::planesOf(picture.view());
  tiles_ = wqkhevc::TileLayout::of(pps, sps);
}

void FilterWalker::keep(const CtuVisit& ctu) {
  if (!pending_) return;
  // Each segment, dependent ones included, gets the next id and its own slice entry. The CTUs that
  // follow are owned by the newest id, so the entry has to be added before the owner record is
  // written.
  if (ctu.segmentStart) {
    static const int32_t noPocs[16] = {};
    const int id = static_cast<int>(inputs_.sliceIds.size());
    const auto entry = wqkhevc::LoopFilterSlice::of(ctu.slice, ctu.pps, ctu.sliceAddress, noPocs, noPocs);
    inputs_.slices.set(id, entry);
    inputs_.sliceIds.push_back(id);
    inputs_.sliceEntries.push_back(entry);
  }
  const size_t index = static_cast<size_t>(ctu.ctbY) * inputs_.picture.ctbColumns + ctu.ctbX;
  if (index >= inputs_.syntax.size()) return;
  inputs_.syntax[index] = ctu.record;
  const auto tile = static_cast<int16_t>(tiles_.tileIndexAt(static_cast<uint32_t>(index)));
  inputs_.owners[index] = {static_cast<int16_t>(inputs_.sliceIds.size() - 1), tile, 1, 0, 0};
}

void FilterWalker::filterLast() {
  if (!pending_) return;
  pending_ = false;
  run_(inputs_);
}

}  // namespace hevc_test

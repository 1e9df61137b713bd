// The reconstruction rows of one picture slot: each row wraps an LcuDecoder
// of the picture's sample size and writes into the slot's current picture.
// A CTU the decoder cannot reconstruct throws, so that its owner record
// says it failed and the picture is concealed and reported.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "hevc/recon/recon_picture.h"
#include "hevc/recon/recon_references.h"
#include "hevc/recon/scaling_matrix.h"
#include "hevc/slice/ctu_reconstructor.h"

namespace wqkhevc {

// What the rows of a slot write into; the slot renews it per picture,
// before any of the picture's CTUs is reconstructed.
class ReconTarget {
 public:
  ReconPicture picture;
  int sampleBytes = 1;  // of every plane
  // The picture's matrix; used only when its SPS enables scaling lists.
  const ScalingMatrix* scaling = nullptr;

  // The references of the picture's P and B slices, each under the first
  // CTB of its independent segment. The slice handling adds a slice's
  // before its rows may start, while rows of earlier slices run.
  void clearReferences();
  void addReferences(uint32_t sliceAddress, const ReconReferences& references);
  // Null when no P or B slice starts there.
  const ReconReferences* referencesAt(uint32_t sliceAddress) const;

 private:
  struct SliceReferences {
    uint32_t sliceAddress;
    ReconReferences references;
  };
  mutable std::mutex lock_;
  // Each slice's entry stays where it is while rows read it.
  std::vector<std::unique_ptr<SliceReferences>> references_;
};

class LcuReconstructorFactory final : public CtuReconstructorFactory {
 public:
  explicit LcuReconstructorFactory(ReconTarget& target) : target_(target) {}
  std::unique_ptr<CtuReconstructor> create(int sampleType) override;

 private:
  ReconTarget& target_;
};

}  // namespace wqkhevc

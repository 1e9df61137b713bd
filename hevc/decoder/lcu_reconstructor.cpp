#include "hevc/decoder/lcu_reconstructor.h"

#include <algorithm>
#include <new>

#include "hevc/base/exceptions.h"
#include "hevc/recon/lcu_decoder.h"
#include "hevc/slice/ctu_storage.h"

namespace wqkhevc {
namespace {

template <typename Sample>
class LcuRow final : public CtuReconstructor {
 public:
  explicit LcuRow(const ReconTarget& target) : target_(target) {}

  void startSlice(const ReconSlice& slice) override {
    // A slice whose planes are not of this row's sample size, or that the
    // decoder refuses, fails each of its CTUs.
    decoder_.startPicture(const_cast<ReconPicture*>(&target_.picture));
    const ScalingMatrix* scaling = (slice.sps->flags & TZ7_SPS_SCALING_LIST) ? target_.scaling : nullptr;
    usable_ = target_.sampleBytes == sizeof(Sample) &&
              decoder_.startSlice(*slice.sps, *slice.pps, *slice.header, slice.sliceAddress, scaling,
                                  target_.referencesAt(slice.sliceAddress));
    lumaArea_ = size_t{1} << (2 * slice.sps->log2_ctb);
    chromaArea_ = PictureContext::sampleCounts(slice.sps->log2_ctb, slice.sps->chroma_format_idc).total - lumaArea_;
  }

  void decodeCtu(const CtuCursor& cursor) override {
    if (!usable_) {
      // Nothing consumes the CTU's coefficients: they are left zero for
      // the next picture, as the kernels leave what they read.
      const CtuCoefficients& c = *cursor.coefficients;
      std::fill_n(c.luma, lumaArea_, int16_t{0});
      if (c.cb != nullptr) std::fill_n(c.cb, chromaArea_, int16_t{0});
      throw CorruptedBitstreamExpt();
    }
    // The motion block takes each PU's vectors for the deblocking strengths.
    if (!decoder_.decodeCtu(static_cast<int>(cursor.column), static_cast<int>(cursor.row), *cursor.syntax,
                            *cursor.coefficients, reinterpret_cast<uint32_t*>(cursor.motion))) {
      throw CorruptedBitstreamExpt();
    }
  }

 private:
  const ReconTarget& target_;
  LcuDecoder<Sample> decoder_;
  bool usable_ = false;
  size_t lumaArea_ = 0;
  size_t chromaArea_ = 0;  // Cb and Cr together
};

}  // namespace

void ReconTarget::clearReferences() {
  std::lock_guard guard(lock_);
  references_.clear();
}

void ReconTarget::addReferences(uint32_t sliceAddress, const ReconReferences& references) {
  auto entry = std::make_unique<SliceReferences>(SliceReferences{sliceAddress, references});
  std::lock_guard guard(lock_);
  references_.push_back(std::move(entry));
}

const ReconReferences* ReconTarget::referencesAt(uint32_t sliceAddress) const {
  std::lock_guard guard(lock_);
  // The latest: a segment refused after its references were added leaves
  // an entry no row reads.
  for (auto it = references_.rbegin(); it != references_.rend(); ++it) {
    if ((*it)->sliceAddress == sliceAddress) return &(*it)->references;
  }
  return nullptr;
}

std::unique_ptr<CtuReconstructor> LcuReconstructorFactory::create(int sampleType) {
  try {
    if (sampleType == 1) return std::make_unique<LcuRow<uint8_t>>(target_);
    return std::make_unique<LcuRow<uint16_t>>(target_);
  } catch (const std::bad_alloc&) {
    throw MemoryException();
  }
}

}  // namespace wqkhevc

#include "hevc/decoder/recon_picture_decoding.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include "hevc/decoder/lcu_reconstructor.h"
#include "hevc/decoder/picture_context.h"
#include "hevc/filters/concealment.h"
#include "hevc/slice/picture_decoder.h"

namespace wqkhevc {
namespace {

PicturePlanes planesOf(const tz7_Picture& p) {
  PicturePlanes planes;
  for (int c = 0; c < 3; ++c) {
    planes.samples[c] = p.plane[c];
    planes.stride[c] = p.stride[c];
  }
  planes.eightBit = p.luma_bytes == 1;
  return planes;
}

}  // namespace

// One picture slot: its PictureDecoder, what its reconstruction rows write
// into, and what concealment needs of its slices.
class ReconPictureDecoding::Slot final : public WklWorkerCallback {
 public:
  Slot(ReconPictureDecoding& owner, PictureDecContext& context)
      : memory_(owner.memory_),
        done_(context),
        factory_(target_),
        scaling_(makeOwned<ScalingMatrix>(owner.memory_)),
        cells_(nullptr, ObjectDeleter<uint8_t>(&owner.memory_)),
        decoder_(makeOwned<PictureDecoder>(owner.memory_, owner.communicator_, owner.tasks_, owner.memory_,
                                           owner.slices_, owner.lines_, &factory_, this)) {
    target_.scaling = scaling_.get();
  }

  // The picture decoder's slices are done: the slot's stages go on in a
  // task of their own, never inside the call that ended or dispatched the
  // picture (which holds the decoder lock and may be scheduling).
  WklWorker* onWorkerDone(WklWorker*) override { return &done_; }

  void startPicture(const ReferencePicture& picture, const SliceContext& slice) {
    const tz7_Picture& p = *picture.picture();
    ReconPicture& recon = target_.picture;
    for (int c = 0; c < 3; ++c) {
      recon.planes[c] = p.plane[c];
      recon.strides[c] = p.stride[c];
    }
    target_.sampleBytes = p.luma_bytes;
    const size_t columns = (size_t{p.width} + 7) / 8;
    const size_t cells = columns * ((size_t{p.height} + 7) / 8);
    if (cells > cellCapacity_) {
      cells_.reset();
      cellCapacity_ = 0;
      cells_.reset(static_cast<uint8_t*>(memory_.allocate(0, cells)));
      cellCapacity_ = cells;
    }
    std::memset(cells_.get(), 0, cells);
    recon.cells = cells_.get();
    recon.cellStride = static_cast<int32_t>(columns);
    recon.failedCtus.store(0, std::memory_order_relaxed);
    if ((slice.sps->flags & TZ7_SPS_SCALING_LIST) && slice.scalingList != nullptr) scaling_->build(*slice.scalingList);
    concealFrom_.reset();
    lastSliceType_ = TZ7_SLICE_I;
    if (const hevc_error_t code = decoder_->startPicture(*slice.sps, *slice.pps, true); code != HEVC_OK) {
      // The picture was checked against the storage limits before it was
      // allocated: its storage could not be had.
      throw MemoryException();
    }
  }

  PictureDecoder& decoder() { return *decoder_; }

  // A P or B picture conceals from the first reference of its first
  // independent inter slice, unless its last slice is intra.
  void noteSlice(const SliceContext& slice) {
    lastSliceType_ = static_cast<int32_t>(slice.header->slice_type);
    const bool dependent = slice.header->flags & TZ7_SLICE_DEPENDENT;
    if (lastSliceType_ != TZ7_SLICE_I && !dependent && concealFrom_ == nullptr && slice.lists != nullptr &&
        slice.lists->count[0] > 0) {
      concealFrom_ = slice.lists->entries[0][0];
    }
  }

  const ReferencePicture* concealmentSource() const {
    return lastSliceType_ != TZ7_SLICE_I ? concealFrom_.get() : nullptr;
  }
  void dropConcealmentSource() { concealFrom_.reset(); }

 private:
  // Runs nothing; its completion is the picture slot's.
  class SlicesDone final : public tz7::WqkWorker {
   public:
    explicit SlicesDone(PictureDecContext& context) : tz7::WqkWorker(3, "pic_dec", false, &context) {}
    int32_t run() override { return HEVC_OK; }
  };

  BaseMemoryAllocator& memory_;
  SlicesDone done_;
  ReconTarget target_;
  LcuReconstructorFactory factory_;
  OwnedBy<ScalingMatrix> scaling_;
  OwnedBy<uint8_t> cells_;
  size_t cellCapacity_ = 0;
  SharedPicture concealFrom_;
  int32_t lastSliceType_ = TZ7_SLICE_I;
  // Last: its slice data decoders hold rows that write into target_.
  OwnedBy<PictureDecoder> decoder_;
};

ReconPictureDecoding::ReconPictureDecoding(tz7::BaseCommunicator& communicator, tz7::Tz7MT& tasks,
                                           BaseMemoryAllocator& memory, int contexts, int slots, int lines)
    : communicator_(communicator),
      tasks_(tasks),
      memory_(memory),
      slices_(slots),
      lines_(lines),
      slots_(static_cast<size_t>(contexts), CallbackAllocator<OwnedBy<Slot>>(memory)) {}

ReconPictureDecoding::~ReconPictureDecoding() = default;

ReconPictureDecoding::Slot& ReconPictureDecoding::slotOf(PictureDecContext& context) {
  return *slots_.at(static_cast<size_t>(context.index()));
}

void ReconPictureDecoding::startPicture(PictureDecContext& context, const SliceContext& slice) {
  OwnedBy<Slot>& slot = slots_.at(static_cast<size_t>(context.index()));
  if (!slot) slot = makeOwned<Slot>(memory_, *this, context);
  slot->startPicture(*context.picture(), slice);
}

void ReconPictureDecoding::addSlice(PictureDecContext& context, const SliceContext& slice) {
  Slot& slot = slotOf(context);
  slot.noteSlice(slice);
  const tz7_MediaSample& nal = *slice.sample;
  const size_t dataOffset = static_cast<size_t>(slice.reader->position() - nal.data);
  // Entry points and the reader's position both count the NAL unit's
  // bytes as they stand, emulation prevention included.
  const hevc_error_t code = slot.decoder().addSlice(*slice.header, *slice.sps, *slice.pps, slice.entryPoints,
                                                    nal.data, nal.size, dataOffset, slice.sample);
  // A refused segment leaves its CTUs missing: the picture is concealed
  // and reported.
  if (code != HEVC_OK) communicator_.notify(code, hevc_error_text(code));
}

void ReconPictureDecoding::endPicture(PictureDecContext& context) { slotOf(context).decoder().endPicture(); }

void ReconPictureDecoding::dispatchSlices(PictureDecContext& context) { slotOf(context).decoder().dispatchSlices(); }

bool ReconPictureDecoding::finishSlices(PictureDecContext& context) {
  Slot& slot = slotOf(context);
  PictureContext& ctus = slot.decoder().picture();
  const ReferencePicture& picture = *context.picture();
  const tz7_Picture& p = *picture.picture();
  bool missing = false;
  {
    std::lock_guard guard(ctus.ownerLock());
    // A CTU no slice decoded, or whose reconstruction failed.
    for (uint32_t ctb = 0; ctb < ctus.ctbCount() && !missing; ++ctb) missing = isMissingCtu(ctus.owner(ctb));
  }
  if (missing) {
    LoopFilterPicture geometry = LoopFilterPicture::of(*picture.sps(), *picture.pps());
    geometry.chromaFormat = p.chroma_format;  // the planes the picture has
    ConcealmentSource source;
    const ReferencePicture* from = slot.concealmentSource();
    if (from != nullptr) {
      const tz7_Picture& r = *from->picture();
      source.planes = planesOf(r);
      source.width = r.width;
      source.height = r.height;
      source.chromaFormat = r.chroma_format;
    }
    concealMissingCtus(geometry, planesOf(p), &ctus.owner(0), from != nullptr ? &source : nullptr);
  }
  slot.dropConcealmentSource();
  return missing;
}

// Where the deblocking stage will be queued; until then the picture goes
// on unfiltered.
bool ReconPictureDecoding::submitDeblocking(PictureDecContext&) { return false; }

// Where the SAO stage will be queued.
bool ReconPictureDecoding::submitSao(PictureDecContext&) { return false; }

float ReconPictureDecoding::averageQp(PictureDecContext& context) {
  PictureContext& ctus = slotOf(context).decoder().picture();
  double sum = 0;
  double area = 0;
  std::lock_guard guard(ctus.ownerLock());
  for (uint32_t ctb = 0; ctb < ctus.ctbCount(); ++ctb) {
    const CtuOwner& owner = ctus.owner(ctb);
    if (owner.sliceId < 0 || owner.reconstructed != 1) continue;
    sum += static_cast<double>(owner.averageQpY) * owner.area;
    area += owner.area;
  }
  return area > 0 ? static_cast<float>(sum / area) : std::numeric_limits<float>::quiet_NaN();
}

}  // namespace wqkhevc

#include "hevc/decoder/recon_picture_decoding.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include "hevc/decoder/ctu_export.h"
#include "hevc/decoder/lcu_reconstructor.h"
#include "hevc/decoder/picture_context.h"
#include "hevc/filters/concealment.h"
#include "hevc/filters/loop_filter_stage.h"
#include "hevc/slice/picture_decoder.h"

namespace wqkhevc {
namespace {

bool isIrap(uint8_t nalType) { return nalType >= 16 && nalType <= 23; }

// A P or B slice's references as reconstruction reads them. An entry whose
// picture has another size or format (a substitute across a format change,
// or a picture held from before a damaged stream changed its sequence)
// stays empty: reconstruction then refuses the slice. Another bit depth is
// another format: its samples would reach this picture out of its range.
ReconReferences referencesOf(const ReferenceLists& lists, const tz7_Picture& current, int32_t poc) {
  ReconReferences r;
  r.currentPoc = poc;
  for (int list = 0; list < 2; ++list) {
    r.count[list] = std::min(lists.count[list], ReconReferences::kMaxEntries);
    for (int i = 0; i < r.count[list]; ++i) {
      const SharedPicture& entry = lists.entries[list][i];
      if (!entry) continue;
      const tz7_Picture& p = *entry->picture();
      if (p.width != current.width || p.height != current.height || p.luma_bytes != current.luma_bytes ||
          p.chroma_format != current.chroma_format || p.luma_bit_depth != current.luma_bit_depth ||
          (p.chroma_format != 0 && p.chroma_bit_depth != current.chroma_bit_depth)) {
        continue;
      }
      ReconReference& to = r.list[list][i];
      for (int c = 0; c < 3; ++c) {
        to.planes[c] = p.plane[c];
        to.strides[c] = p.stride[c];
      }
      to.poc = entry->poc();
      to.longTerm = lists.longTerm[list][i];
      to.motion = {reinterpret_cast<MotionRecord*>(entry->motionField()), static_cast<int>(p.width),
                   static_cast<int>(p.height)};
    }
  }
  return r;
}

// What the loop filters need of a slice: its switches and offsets, and the
// POCs its lists' entries name (the deblocking strengths compare them).
LoopFilterSlice filterSliceOf(const SliceContext& slice) {
  int32_t pocs[2][ReconReferences::kMaxEntries] = {};
  if (slice.lists != nullptr) {
    for (int list = 0; list < 2; ++list) {
      for (int i = 0; i < std::min(slice.lists->count[list], ReconReferences::kMaxEntries); ++i) {
        const SharedPicture& entry = slice.lists->entries[list][i];
        // Distinct from every picture's POC and from each other's.
        pocs[list][i] = entry ? entry->poc() : std::numeric_limits<int32_t>::min() + list * 16 + i;
      }
    }
  }
  return LoopFilterSlice::of(*slice.header, *slice.pps, slice.header->segment_address, pocs[0], pocs[1]);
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
        motionGrid_(nullptr, ObjectDeleter<uint8_t>(&owner.memory_)),
        filters_(makeOwned<LoopFilterStage>(owner.memory_, owner.tasks_, owner.lines_)),
        decoder_(makeOwned<PictureDecoder>(owner.memory_, owner.communicator_, owner.tasks_, owner.memory_,
                                           owner.slices_, owner.lines_, &factory_, this)) {
    target_.scaling = scaling_.get();
  }

  // The picture decoder's slices are done: the slot's stages go on in a
  // task of their own, never inside the call that ended or dispatched the
  // picture (which holds the decoder lock and may be scheduling).
  WklWorker* onWorkerDone(WklWorker*) override { return &done_; }

  void startPicture(ReferencePicture& picture, const SliceContext& slice, bool exporting, bool compact) {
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
    // Inter PUs take their spatial candidates from the motion grid; only
    // pictures that may hold P or B slices need one.
    recon.motionGrid = nullptr;
    if (!isIrap(slice.nalType)) {
      const size_t bytes = ReconPicture::motionGridCells(p.width, p.height) * sizeof(NeighbourPu);
      if (bytes > motionGridBytes_) {
        motionGrid_.reset();
        motionGridBytes_ = 0;
        motionGrid_.reset(static_cast<uint8_t*>(memory_.allocate(0, bytes)));
        motionGridBytes_ = bytes;
      }
      recon.motionGrid = reinterpret_cast<NeighbourPu*>(motionGrid_.get());
    }
    // Later pictures take their temporal candidates from this one's field.
    recon.motion = (slice.sps->flags & TZ7_SPS_TEMPORAL_MVP)
                       ? MotionField{reinterpret_cast<MotionRecord*>(picture.motionField()), static_cast<int>(p.width),
                                     static_cast<int>(p.height)}
                       : MotionField{};
    target_.clearReferences();
    LoopFilterPicture filtering = LoopFilterPicture::of(*slice.sps, *slice.pps);
    filtering.chromaFormat = p.chroma_format;  // the planes the picture has
    filters_->startPicture(filtering);
    if ((slice.sps->flags & TZ7_SPS_SCALING_LIST) && slice.scalingList != nullptr) scaling_->build(*slice.scalingList);
    concealFrom_.reset();
    lastSliceType_ = TZ7_SLICE_I;
    if (const hevc_error_t code = decoder_->startPicture(*slice.sps, *slice.pps, true); code != HEVC_OK) {
      // The picture was checked against the storage limits before it was
      // allocated: its storage could not be had.
      throw MemoryException();
    }
    recon.residualExport = nullptr;
    recon.exportColumns = 0;
    if (exporting) {
      picture.ctuExport = makeCtuExport(memory_, picture.info(), *slice.sps, *slice.pps, *slice.header,
                                        p.chroma_format, compact);
      picture.info().ctu_export = picture.ctuExport.get();
      recon.residualExport = exportedResidual(picture.ctuExport.get(), 0);
      recon.exportColumns = static_cast<int32_t>(decoder_->picture().widthInCtbs());
    }
  }

  PictureDecoder& decoder() { return *decoder_; }
  LoopFilterStage& filters() { return *filters_; }
  ReconTarget& target() { return target_; }

  LoopFilterCtus filterCtus() {
    PictureContext& c = decoder_->picture();
    return {&c.syntax(0), &c.owner(0), c.motionBlock(0), kMotionBlockBytes};
  }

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
  OwnedBy<uint8_t> motionGrid_;
  size_t motionGridBytes_ = 0;
  OwnedBy<LoopFilterStage> filters_;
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
  slot->startPicture(*context.picture(), slice, export_, compactExport_);
}

void ReconPictureDecoding::addSlice(PictureDecContext& context, const SliceContext& slice) {
  Slot& slot = slotOf(context);
  slot.noteSlice(slice);
  const bool dependent = slice.header->flags & TZ7_SLICE_DEPENDENT;
  const ReferencePicture& picture = *context.picture();
  // Rows may take up the slice as soon as it is added: its references go
  // first.
  if (!dependent && slice.header->slice_type != TZ7_SLICE_I && slice.lists != nullptr) {
    slot.target().addReferences(slice.header->segment_address,
                                referencesOf(*slice.lists, *picture.picture(), picture.poc()));
  }
  const int32_t slicesBefore = slot.decoder().slices();
  const tz7_MediaSample& nal = *slice.sample;
  const size_t dataOffset = static_cast<size_t>(slice.reader->position() - nal.data);
  // Entry points and the reader's position both count the NAL unit's
  // bytes as they stand, emulation prevention included.
  const hevc_error_t code = slot.decoder().addSlice(*slice.header, *slice.sps, *slice.pps, slice.entryPoints,
                                                    nal.data, nal.size, dataOffset, slice.sample);
  // A refused segment leaves its CTUs missing: the picture is concealed
  // and reported.
  if (code != HEVC_OK) communicator_.notify(code, hevc_error_text(code));
  // The loop filters follow each slice under the id its CTUs' owner
  // records carry; dependent segments filter as their slice does.
  if (slot.decoder().slices() != slicesBefore) slot.filters().addSlice(slot.decoder().slices() - 1, filterSliceOf(slice));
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
      source.bitDepthLuma = r.luma_bit_depth;
      source.bitDepthChroma = r.chroma_bit_depth;
    }
    concealMissingCtus(geometry, planesOf(p), &ctus.owner(0), from != nullptr ? &source : nullptr);
  }
  slot.dropConcealmentSource();
  if (picture.ctuExport) finishCtuExport(picture.ctuExport.get(), ctus);
  return missing;
}

bool ReconPictureDecoding::submitDeblocking(PictureDecContext& context) {
  Slot& slot = slotOf(context);
  return slot.filters().submitDeblocking(planesOf(*context.picture()->picture()), slot.filterCtus(), context);
}

bool ReconPictureDecoding::submitSao(PictureDecContext& context) {
  Slot& slot = slotOf(context);
  return slot.filters().submitSao(planesOf(*context.picture()->picture()), slot.filterCtus(), context);
}

void ReconPictureDecoding::enableCtuExport(bool compact) {
  export_ = true;
  compactExport_ = compact;
}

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

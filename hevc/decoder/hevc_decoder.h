// The decoder core behind the interface: takes one NAL unit at a time,
// keeps the parameter sets, reads and checks every slice segment header,
// collects SEI messages for the pictures they belong to, reports each unit
// to the user, starts pictures and hands their slices to the picture
// decoder (slice_handling.cpp), and owns the ring of pictures in flight, the
// reference buffer and the output stage.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "hevc/decoder/hevc_process.h"
#include "hevc/decoder/picture_context.h"
#include "hevc/memory/communicator.h"
#include "hevc/memory/object_memory.h"
#include "hevc/picture/dpb.h"
#include "hevc/picture/frame_release.h"
#include "hevc/picture/output_buffer.h"
#include "hevc/picture/picture_decoding.h"
#include "hevc/picture/picture_order.h"
#include "hevc/runtime/wkl_sync.h"
#include "hevc/sei/sei_list.h"
#include "hevc/sei/sei_state.h"
#include "hevc/syntax/bitstream_reader.h"
#include "hevc/syntax/header_parser.h"

namespace wqkhevc {

class HevcDecoder final : public HevcProcess, private OutputRoom {
 public:
  // `lock` is the decoder lock the interface holds around every unit.
  HevcDecoder(WklLock lock, tz7::DecCommunicator& communicator, tz7::Tz7MT& tasks, PictureAllocator& pictures,
              SampleAllocator& samples);
  // Destroys the picture contexts. Nothing may run the decoder's tasks any
  // more: worker threads are stopped and the queue emptied first.
  ~HevcDecoder() override;

  hevc_error_t init(const HevcDecSettings& settings);
  // The picture decoder that pictures are handed to: init makes one that
  // reconstructs them; another may replace it before the first unit.
  void setPictureDecoding(OwnedBy<PictureDecoding> decoding) { decoding_ = std::move(decoding); }
  PictureDecoding& decoding() { return *decoding_; }
  uint32_t flags() const { return flags_; }

  // One NAL unit. 0 when the sample was taken (decoded, queued, or skipped
  // with a notice), 7 when no picture context is free (the caller keeps the
  // sample), -997 when memory ran out (sticky).
  hevc_error_t decode(tz7_MediaSample* sample, uintptr_t value);
  // End of stream: the current picture is closed.
  hevc_error_t flush();
  // Waits until every closed picture in flight has finished.
  hevc_error_t waitAll();
  // Finishes the work in flight before the decoder is torn down.
  hevc_error_t close();
  // 0 when the next context of the ring is free (after waiting for it when
  // `blocking`), else 7.
  hevc_error_t waitFreeContext(bool blocking);

  // Runs queued tasks on this thread until the queue is empty or a task
  // fails; running out of memory there stops the decoder like anywhere else.
  hevc_error_t runQueuedTasks() noexcept;

  // Takes the next context of the ring for a new picture.
  PictureDecContext& beginPicture();
  // Closes the current picture: no slice will be added to it; it joins the
  // reference buffer. With `flush` every picture waiting for output leaves
  // after it.
  void finishPicture(bool endOfBitstream, bool flush);
  // A picture's stages are done: it moves on to the output stage in decode
  // order, and the pictures waiting for it may be dispatched.
  void pictureDecoded(PictureDecContext& context);

  WklLock& lock() { return lock_; }

  tz7_Picture* allocPicture(uint16_t width, uint16_t height, uint8_t lumaBytes, uint8_t chromaBytes,
                            uint8_t lumaBitDepth, uint8_t chromaBitDepth, int32_t chromaFormat) override;
  void freePicture(const tz7_Picture* picture) override;
  void outputPicture(std::shared_ptr<tz7_Picture const> picture, const tz7_RecPictureInfo& info) override;
  void notify(hevc_error_t code, const char* text) override { communicator_.notify(code, text); }
  void* allocMemory(uint32_t flags, size_t size) override { return samples_.memory().allocate(flags, size); }
  void freeMemory(void* block) override { samples_.memory().release(block); }

 private:
  using SampleHolder =
      std::unique_ptr<tz7_MediaSample const, ObjMethodDeleter<hevc_error_t, SampleAllocator, tz7_MediaSample const>>;
  using Ring = std::vector<OwnedBy<PictureDecContext>, CallbackAllocator<OwnedBy<PictureDecContext>>>;
  using SharedSample = std::shared_ptr<tz7_MediaSample const>;
  struct SeiMessage {
    SharedSample payload;
    uint32_t type;
  };
  using SeiMessages = std::vector<SeiMessage, CallbackAllocator<SeiMessage>>;
  // An SEI unit held back until the SPS its messages need is known.
  struct PendingNalUnit {
    SharedSample sample;
    tz7_NalInfo info;
    SeiMessages messages;
  };
  hevc_error_t decodeNal();
  void markAccessUnitStart(uint8_t type);
  hevc_error_t decodeSliceHeader(const NalHeader& header);
  void endOfSequence(bool endOfBitstream);

  // Slice handling (slice_handling.cpp).
  hevc_error_t decodeSlice(uint8_t type, uint8_t temporalId);
  void checkFormat(const tz7_Vps& vps, const tz7_Sps& sps, const tz7_Pps& pps);
  void makeSubstitute(const tz7_Vps& vps, const tz7_Sps& sps, const tz7_Pps& pps);
  SharedPicture createPicture(const tz7_Vps& vps, const tz7_Sps& sps, const tz7_Pps& pps, uint8_t type);
  void startPicture(SharedPicture picture, SliceContext& slice);
  bool addReferenceDependencies(PictureDecContext& context, bool newPicture);
  void schedulePictures();
  void outputReadyPictures();
  void roomForOutput() override;
  hevc_error_t decodeVps();
  hevc_error_t decodeSps();
  hevc_error_t decodePps();
  void reportUnit();
  void wakeWaiters();
  bool waitUntilIdle(PictureDecContext& context);
  PictureDecContext& nextContext() { return *ring_[(currentContext_ + 1) % static_cast<int32_t>(ring_.size())]; }

  // SEI units (sei_dispatch.cpp).
  void decodeSeiNal(bool suffix);
  void attachSei(SeiContainer& messages, bool suffix);
  void storeSeiMessage(SeiContainer& messages, SharedSample payload, uint32_t type, uint8_t flags);
  void flushPendingSei();
  SharedSample newSample(size_t capacity);

  WklLock lock_;
  tz7::DecCommunicator& communicator_;
  SeiState sei_{parameterSets_};
  tz7_NalInfo nalInfo_{};
  SampleHolder current_;
  uintptr_t currentValue_ = 0;
  // An access-unit-starting unit came since the last slice segment.
  bool accessUnitOpen_ = false;
  EntropyBsReader reader_;
  HeaderParser parser_{reader_};
  SliceHeader slice_{};
  uint64_t entryPoints_[kMaxEntryPoints] = {};
  // Parsed with an SPS or PPS, kept by the store.
  StRefPicSet spsSets_[kMaxShortTermRps] = {};
  ScalingListData scalingLists_{};
  std::vector<PendingNalUnit, CallbackAllocator<PendingNalUnit>> pending_;
  bool iSliceSeen_ = false;
  uint32_t flags_ = 0;
  Ring ring_;
  int32_t currentContext_ = -1;
  int32_t oldestNotOutput_ = 0;
  int32_t window_ = -1;  // pictures that may be dispatched; -1 unlimited
  int32_t dispatched_ = 0;
  int32_t numFrames_ = 1;
  int32_t outputDelay_ = 0;

  // Slice handling state.
  PictureOrder order_;
  bool afterEndOfSequence_ = false;
  bool skippingPicture_ = false;
  // The last independent slice segment was refused: its dependent ones go
  // with it.
  bool refusingSegments_ = false;
  uint32_t currentPocLsb_ = 0;
  int32_t currentPoc_ = 0;
  int32_t decodeNumber_ = 0;
  int32_t sliceCount_ = 0;
  ReferenceLists lists_;
  // The current unit, shared once a slice takes it.
  SharedSample sharedCurrent_;

  Dpb dpb_;
  OwnedBy<PictureDecoding> decoding_;
  OutputBuffer output_;
  FrameReleaseContext release_;
};

}  // namespace wqkhevc

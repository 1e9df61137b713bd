// The loop filters of one picture as two stages of line tasks on the
// decoder's task queue: deblocking, then sample adaptive offset. One
// LoopFilterStage serves a picture slot: it is told each picture's
// parameters and slices as they arrive, and once the slices are done it
// filters the picture's planes in place from the per-CTU arrays the slice
// decoding filled, calling the picture's completion once per stage.
//
// Deblocking walks CTU rows as a wavefront: the step at column x of a row
// computes the strengths of CTU x (which needs those of the CTU above) and
// then filters CTU x - 1 (which needs the records of its right neighbour
// and of the row above). Filtering needs no further order between rows: no
// two rows write the same samples, and what one row reads of another is
// never written by it.
//
// SAO runs once deblocking has finished the whole picture, one wavefront
// per plane taking part, the planes at once: CTU (x, y) is offset after
// (x + 1, y - 1), so what it reads below and to its right is still
// deblocked while what lies above and left comes from copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "hevc/entropy/ctu_records.h"
#include "hevc/filters/boundary_strength.h"
#include "hevc/filters/deblocking.h"
#include "hevc/filters/loop_filter_params.h"
#include "hevc/filters/picture_planes.h"
#include "hevc/filters/row_wavefront.h"
#include "hevc/filters/sao.h"
#include "hevc_dec.h"

namespace wqkhevc {

// The planes of a decoded picture as the filters address them.
PicturePlanes planesOf(const tz7_Picture& picture);

// The per-CTU arrays of the picture, in CTB raster order, as the picture's
// CTU storage holds them: for a PictureContext c, {&c.syntax(0),
// &c.owner(0), c.motionBlock(0), kMotionBlockBytes}.
struct LoopFilterCtus {
  const CtuSyntax* syntax = nullptr;
  const CtuOwner* owners = nullptr;
  // Each CTB's motion block (one PuMotionVectors per PU), motionStride bytes
  // apart; null when the picture has no inter CTU.
  const uint8_t* motion = nullptr;
  size_t motionStride = 0;
};

class LoopFilterStage {
 public:
  // `lines` line tasks per stage and plane (the decoder's wavefront lines).
  LoopFilterStage(tz7::Tz7MT& tasks, int lines);
  LoopFilterStage(const LoopFilterStage&) = delete;
  LoopFilterStage& operator=(const LoopFilterStage&) = delete;

  // A new picture: the parameters of its SPS and PPS. Allocates what the
  // picture needs, so that filtering allocates nothing.
  void startPicture(const LoopFilterPicture& picture);
  // Each slice segment, in decoding order, under the slice id its CTUs'
  // owner records carry (a dependent segment with its slice's entry).
  void addSlice(int sliceId, const LoopFilterSlice& entry);

  // Queue the stage's tasks and answer true; `done` is called once, on
  // whichever thread ends the stage, when the planes are filtered. False
  // when the stage has nothing to do: no slice of the picture deblocks, or
  // none applies SAO. `planes`, `ctus` and `done` stay valid until then.
  bool submitDeblocking(const PicturePlanes& planes, const LoopFilterCtus& ctus, WklWorkerCallback& done);
  bool submitSao(const PicturePlanes& planes, const LoopFilterCtus& ctus, WklWorkerCallback& done);

 private:
  class DeblockingRows final : public RowWork {
   public:
    explicit DeblockingRows(LoopFilterStage& stage) : stage_(stage) {}
    void runStep(int line, int x, int y) override;

   private:
    LoopFilterStage& stage_;
  };
  class SaoRows final : public RowWork {
   public:
    SaoRows(LoopFilterStage& stage, int plane) : stage_(stage), plane_(plane) {}
    void runStep(int line, int x, int y) override;

   private:
    LoopFilterStage& stage_;
    int plane_;
  };
  // Counts the SAO planes home and then completes the stage.
  class PlanesDone final : public WklWorkerCallback {
   public:
    WklWorker* onWorkerDone(WklWorker* worker) override;

    WklLock lock;
    int remaining = 0;
    WklWorkerCallback* done = nullptr;
  };

  tz7::Tz7MT& tasks_;
  int lines_;
  LoopFilterPicture picture_;
  SliceTable slices_;
  bool deblocks_ = false;
  bool saoLuma_ = false;
  bool saoChroma_ = false;

  PicturePlanes planes_;
  LoopFilterCtus ctus_;

  RowWavefront deblocking_;
  DeblockingRows deblockingRows_{*this};
  StrengthRowBuffer strengthRows_;
  std::vector<BoundaryStrength> strengths_;  // one per line
  std::optional<DeblockingFilter> filter_;
  std::vector<DeblockRecord> records_;

  std::unique_ptr<RowWavefront> saoPlanes_[3];
  std::unique_ptr<SaoRows> saoRows_[3];
  std::vector<SaoPlane> sao_;                // per plane
  std::vector<SaoLine> saoLines_[3];         // per plane and line
  std::unique_ptr<SaoCtuParams[][3]> saoParams_;
  size_t saoParamsCount_ = 0;
  PlanesDone planesDone_;
};

}  // namespace wqkhevc

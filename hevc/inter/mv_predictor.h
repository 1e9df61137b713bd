// Motion-vector prediction of inter PUs: the merge candidates (spatial,
// temporal, combined bi-predictive, zero) and the two AMVP predictors of a
// list, with temporal candidates taken from the collocated picture's motion
// field; and the storing of each PU's motion into the current picture's
// field. Candidates beyond the one the stream selects are never derived.
#pragma once

#include <cstdint>

#include "hevc/inter/motion_field.h"
#include "hevc/inter/motion_words.h"
#include "hevc/inter/pu_neighbours.h"

namespace wqkhevc {

// Scales a vector by the ratio of two POC distances: tb, the current
// picture's to its target reference, over td, the neighbour's or collocated
// block's to its own. Both are clipped to -128..127; td 0 counts as 1.
uint32_t scaleMv(int tb, int td, uint32_t mv);

// The collocated picture's motion field and the geometry that bounds the
// bottom-right candidate.
class ColMotionView {
 public:
  struct Result {
    uint32_t mv = 0;
    int8_t pocDistance = 0;
    uint8_t flags = 0;  // MotionListEntry flags
  };

  void reset() { *this = ColMotionView{}; }
  void setGeometry(int ctbLog2Size, int width, int height) {
    ctbLog2Size_ = ctbLog2Size;
    width_ = width;
    height_ = height;
  }
  void setCollocated(const MotionField* field) { collocated_ = field; }

  // The collocated motion of a PU at absolute (x, y) of size w x h for the
  // preferred list and the target's long-term status: bottom-right block,
  // else centre; nothing found leaves the used and long-term flags clear.
  Result temporalCandidate(int x, int y, int w, int h, int preferredList, bool targetLongTerm) const;

 private:
  int ctbLog2Size_ = 0;
  int width_ = 0;
  int height_ = 0;
  const MotionField* collocated_ = nullptr;
};

class MvPredictor {
 public:
  enum SliceType { kB = 0, kP = 1, kI = 2 };

  struct Candidate {
    uint32_t mv = 0;
    int refIdx = -1;
  };

  // Per P or B slice segment: the active list sizes, each entry's POC and
  // long-term status, and which list the collocated picture came from.
  struct ReferenceTable {
    bool collocatedFromL0 = true;  // N; inferred as 1 in P slices
    int count[2] = {0, 0};
    int poc[2][16] = {};
    bool longTerm[2][16] = {};
  };

  MvPredictor() { reset(); }
  void reset();
  void setGeometry(int ctbLog2Size, int width, int height) { col_.setGeometry(ctbLog2Size, width, height); }
  // `collocated` is null when the slice has no temporal candidates; the
  // field must outlive the slice's derivations.
  void setReferences(const MotionField* collocated, bool bSlice, int currentPoc, const ReferenceTable& references,
                     int log2ParMrgLevel);

  // Gathers the neighbours and the collocated motion of one PU. Position
  // words are relative to the CTU at `ctuOrigin` (absolute position word).
  // For merge the reference indices are 0.
  void preparePu(int partIdx, uint32_t position, uint32_t size, int cuSize, const PuNeighbourSource& neighbours,
                 uint32_t ctuOrigin, SliceType sliceType, int refIdxL0, int refIdxL1);
  void buildMergeList(int mergeIdx);
  void buildAmvpList(int refIdx, int list);
  const Candidate& candidate(bool merge, int index, int list) const {
    return merge ? merge_[index < 0 ? 0 : index > 5 ? 5 : index].list[list & 1] : amvp_[list & 1][index & 1];
  }

  // Writes the PU's motion to every 16x16 block whose top-left sample it
  // covers; positions relative to the CTU at `ctuOrigin`.
  void storePuMotion(const MotionField& field, uint32_t ctuOrigin, uint32_t position, uint32_t size,
                     const PuMotion& motion) const;
  // Marks an intra CU's blocks as carrying no motion.
  static void storeIntraMotion(const MotionField& field, uint32_t ctuOrigin, int cuX, int cuY, int cuSize);

 private:
  enum Neighbour { kA0, kA1, kB2, kB1, kB0, kNeighbours };
  struct NeighbourEntry {
    uint32_t mv = 0;
    int refIdx = -1;
    bool available = false;  // an available inter PU
  };
  struct MergeCandidate {
    Candidate list[2];
    bool sameMotion(const MergeCandidate& o) const;
  };

  bool referenceIsLongTerm(int list, int refIdx) const;
  int referencePoc(int list, int refIdx) const;
  bool inMergeRegion(int xN, int yN) const;
  Candidate temporal(int list, int refIdx) const;
  bool append(const MergeCandidate& c, int mergeIdx);
  MergeCandidate spatial(Neighbour n) const;
  bool findA(int refIdx, int list, bool scaled, Candidate& out) const;
  bool findAmong(const Neighbour* order, int count, int refIdx, int list, bool scaled, Candidate& out) const;

  int log2ParMrgLevel_ = 2;
  int x_ = 0, y_ = 0, width_ = 0, height_ = 0;
  int absX_ = 0, absY_ = 0;
  bool temporalEnabled_ = false;
  int collocatedList_ = 1;  // N
  bool bSlice_ = false;
  bool noBackwardPred_ = false;
  int currentPoc_ = 0;
  int zeroRefCount_ = 0;
  ReferenceTable refs_;
  bool excludeA1_ = false, excludeB1_ = false;
  NeighbourEntry neighbours_[2][kNeighbours];
  ColMotionView::Result colResult_[2];
  int mergeCount_ = 0;
  MergeCandidate merge_[6];
  Candidate amvp_[2][2];
  ColMotionView col_;
};

}  // namespace wqkhevc

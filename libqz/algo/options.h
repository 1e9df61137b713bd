// The switches of one quality search as every measure sees them. The search
// fills the record from its tuning values; all zero is the default.
#pragma once

namespace Algo {

struct Options {
  int op_quality = 0;            // quality type 0 to 8
  double toleranceOverride = 0;  // replaces the type's tolerance when 0 or more
  double targetOverride = 0;     // replaces the type's target when 0 or more
  int laq = 0;
  int ats = 0;  // tile size from the picture size
  int op_nTilesW = 0;
  int op_nTilesH = 0;
  int width = 0;  // image size in pixels
  int height = 0;
  int widthInBlocks = 0;  // component 0, in 8x8 blocks
  int heightInBlocks = 0;
  int dsq = 0;  // measured sub-region of each tile: 0 whole, 1 half, 2 centre-sized
  int stc = 0;  // synthetic classification: 0 off, 1 classify, 2 classify and raise the target
  int stp = 0;  // synthetic mode: 0 off, 1 every tile, 2 per tile
  int nqm = 0;
  int laqspl = 0;
  int lmc = 0;  // chroma handling; 1 = luma only (no saturation measure)
  int resizeAsked = 0;
  int gfDCTSourceIsIQ = 0;
  int isUseFIODCT = 0;
  int* gfCopySrcToDst = nullptr;
  int* gfSkipTranscoding = nullptr;
  int* error = nullptr;
  int smoothnessPass = 0;
  int gradientPass = 0;
};

}  // namespace Algo

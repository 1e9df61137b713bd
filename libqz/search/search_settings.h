// The tuning values of one quality search, as the transcoder hands them
// over (by position) from the job's options.
#pragma once

namespace qz::search {

struct SearchSettings {
  int width = 0;  // image size in pixels
  int height = 0;
  int dsq = 0;        // measured sub-region of each tile
  int ignoredsq = 0;  // only logged
  double alpha = 0.6;  // only logged
  double YII = 20.0;   // luma floor of the saturation measure
  int noHcCheck = 0;   // never run the highly-compressed check
  int checkHc = 0;     // run the highly-compressed check
  int sweepMqf = 0;    // non-zero: every tile evaluated once, at exactly this MQF
  int laq = 1;         // local adaptive quantisation
  int op_smooth_mqf = 0;
  int op_quality = 0;  // quality type 0 to 8
  int laqspl = 0;      // search start and range from the source's coarseness
  double op_abs_min_mqf = -1;
  int secant = 0;
  int neighbourStep = 0;
  double smqf = -1;  // start MQF; negative: from the tables
  int maxIterations = 15;
  double toleranceOverride = -1;
  double targetOverride = -1;
  int widthInBlocks = 0;  // component 0
  int heightInBlocks = 0;
  int ats = 0;
  int stc = 0;
  int stp = 0;
  int nqm = 0;  // blend weight from the MQF (else 0.5)
  int lmc = 0;  // chroma handling: 1 luma only, 2 and 3 chroma finer for saturated pictures
  int* error = nullptr;
  int resizeAsked = 0;
  int smoothnessPass = 0;
  int gradientPass = 0;
};

}  // namespace qz::search

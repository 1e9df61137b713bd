/*
 * Manages the options record that a job copies from the context and then adjusts. The defaults are
 * written once; a job sets its quality type first and then lets it drive the dependent switches,
 * while a resize request is filed under the record's resize method. Functions that take a pointer
 * accept null.
 */
#include "libqz/context/qzopts.h"

#include <new>

namespace qz {

void qzopts_init(qzopts* opts) {
  if (opts) *opts = qzopts{};
}

void qzopts_set_defaults(qzopts* opts) {
  // qzopts_fini resets the mark, so a finished record can be filled again.
  if (!opts || opts->initialised == 1) return;
  opts->initialised = 1;
  opts->op_abs_min_mqf = -1;
  opts->smqf = -1.0;
  opts->op_fr = 1;
  opts->op_lpf = 0;
  opts->laq = 1;
  opts->op_cds = 0;
  opts->decoder_stage = 1;
  opts->encoder_stage = 1;
  opts->transcoder_stage = 1;
  opts->files_in_memory = 1;
  opts->targetOverride = -1.0;
  opts->toleranceOverride = -1.0;
  opts->YII = 20.0;
  opts->alpha = 0.6;
  opts->file_mode = 1;
  opts->op_optimized_huffman = 1;
  opts->name = "jpeg_file";
  opts->trace_level = 0;
  opts->max_memory = 3000000;
  opts->checkHc = 1;
  opts->dsq = 0;
  opts->secant = 1;
  opts->op_quality = 0;
  opts->laqspl = 1;
  opts->resize_method = kResizeOctave;
  opts->min_side = 32;
  opts->strip_app1 = 0;
  opts->product_marker = 1;
  opts->cds_vertical = 1;
  opts->cds_horizontal = 1;
  opts->ats = 1;
  opts->stp = 2;
  opts->neighbourStep = 1;
  opts->nqm = 1;
  opts->stc = 2;
  opts->lmc = 2;
  opts->dct_file = 0;
  opts->op_prg = 1;
  opts->unread_switch_a = 1;
  opts->unread_switch_b = 1;
  opts->op_smooth_mqf = 1;
  opts->smoothnessPass = 0;
  opts->gradientPass = 0;
  opts->resize_set = 0;
}

int qzopts_copy(qzopts* dst, const qzopts* src) {
  if (!dst || !src) return -1;
  // The name is a std::string, so the assignment can run out of memory; dst may then be partly
  // overwritten and must not be used.
  try {
    *dst = *src;
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 0;
}

void qzopts_fini(qzopts* opts) {
  if (!opts) return;
  // Swapping with a temporary frees the string's storage, which clear() may keep.
  std::string().swap(opts->name);
  opts->initialised = 0;
}

int qzopts_apply_quality_settings(qzopts* opts) {
  if (!opts) return -1;
  switch (opts->op_quality) {
    case 1: case 2: case 6: case 7: case 8:
      opts->op_cds = 2;
      opts->lmc = 1;
      break;
    case 3: case 4: case 5:
      opts->dsq = 0;
      opts->lmc = 3;
      opts->smoothnessPass = 1;
      opts->gradientPass = 1;
      break;
    case 0:
      opts->smoothnessPass = 1;
      opts->gradientPass = 1;
      break;
    default:
      break;
  }
  return 0;
}

void qzopts_set_resize(qzopts* opts, const qzopts_resize& request) {
  if (!opts) return;
  opts->current_resize = request;
  opts->resize_set = 1;
  // A disabled request still replaces current_resize and sets resize_set, but leaves the method
  // records as they were.
  if (!request.enable) return;
  switch (opts->resize_method) {
    case kResizeOneStageDct: opts->one_stage_resize = request; break;
    case kResizePixel: opts->pixel_resize = request; break;
    case kResizeOctave: opts->octave_resize = request; break;
    // Takes method 1 and also any number outside the enum.
    default: opts->dctx2_resize = request; break;
  }
}

bool qzopts_resize_asked(const qzopts& o) {
  return o.pixel_resize.enable || o.one_stage_resize.enable || o.dctx2_resize.enable || o.octave_resize.enable ||
         o.resize_switch || o.current_resize.enable;
}

}  // namespace qz

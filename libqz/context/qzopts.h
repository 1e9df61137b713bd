// The options of one transcoder job. The library context keeps a default
// copy that every job copies and then adjusts.
#pragma once

#include <cstdint>
#include <string>

namespace qz {

// A resize request: width x height, or a percentage of the source.
struct qzopts_resize {
  int enable = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  int by_percent = 0;
  std::uint16_t percent = 0;
};

enum ResizeMethod { kResizeDctx2 = 1, kResizeOneStageDct = 2, kResizePixel = 3, kResizeOctave = 4 };

struct qzopts {
  int initialised = 0;
  qzopts_resize pixel_resize;      // method 3
  qzopts_resize one_stage_resize;  // method 2
  qzopts_resize dctx2_resize;      // method 1
  qzopts_resize octave_resize;     // method 4
  int unused_switch = 0;
  int unquantised_output = 0;  // write dequantised coefficients with all-ones tables
  int op_abs_min_mqf = 0;
  double smqf = 0;
  int op_fr = 0;
  int op_lpf = 0;
  int debug_dump = 0;
  int resize_switch = 0;
  int laq = 0;
  int op_cds = 0;
  // The MQF sweep: no entry point turns it on.
  int sweep_enable = 0;
  double sweep_from = 0;
  double sweep_to = 0;
  double sweep_step = 0;
  int noHcCheck = 0;
  int decoder_stage = 0;
  int encoder_stage = 0;
  int transcoder_stage = 0;
  int files_in_memory = 0;
  double targetOverride = 0;
  double toleranceOverride = 0;
  double YII = 0;
  double alpha = 0;
  int file_mode = 0;
  int op_optimized_huffman = 0;
  std::string name;
  int trace_level = 0;
  int max_memory = 0;
  int checkHc = 0;
  int dsq = 0;
  int secant = 0;
  int op_quality = 0;
  int laqspl = 0;
  int resize_method = 0;
  qzopts_resize current_resize;
  int min_side = 0;
  int strip_app1 = 0;
  int product_marker = 0;
  int cds_vertical = 0;
  int cds_horizontal = 0;
  int ats = 0;
  int stp = 0;
  int neighbourStep = 0;
  int nqm = 0;
  int stc = 0;
  int lmc = 0;
  int dct_file = 0;
  int op_prg = 0;
  int unread_switch_a = 0;
  int unread_switch_b = 0;
  int op_smooth_mqf = 0;
  int smoothnessPass = 0;
  int gradientPass = 0;
  int resize_set = 0;
};

void qzopts_init(qzopts* opts);
// Fills in the defaults; a record already initialised is left alone.
void qzopts_set_defaults(qzopts* opts);
// 0, or -1 for a null argument or no memory for the name.
int qzopts_copy(qzopts* dst, const qzopts* src);
void qzopts_fini(qzopts* opts);
// What the record's quality type implies for the other switches; 0, or -1
// for null. Types above 8 change nothing.
int qzopts_apply_quality_settings(qzopts* opts);
void qzopts_set_resize(qzopts* opts, const qzopts_resize& request);
// Whether the job asks for any resize: a method's request, the resize
// switch, or the current request.
bool qzopts_resize_asked(const qzopts& opts);

}  // namespace qz

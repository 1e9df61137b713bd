// One transcoder pass over a JPEG held in memory: read, decoder stage
// (downscaling), transcoder stage (quality search), encoder stage.
#pragma once

#include "libqz/trans/qztrans.h"

namespace qz {

qztrans* qztrans_new();
// 0, or -1 for a null argument. An initialised transcoder is finished first.
int qztrans_init(qztrans* t, const qzopts* opts);
// One pass; 0, or -1 with the error number set.
int qztrans_do(qztrans* t);
// Releases what the pass holds; safe to call twice.
void qztrans_fini(qztrans* t);
void qztrans_ctrl_free(qztrans* t);
void qztrans_del(qztrans* t);
// Reads the source, runs the decoder stage and decodes the planes with the
// core's own inverse DCT; the planes stay with the transcoder.
int qztrans_original_yuv(qztrans* t, unsigned char* planes[3], int sizes[3]);

// Stages, each 0 or negative.
int qztrans_read_src_info(qztrans* t);
int qztrans_fix_quant_table_idx(qztrans* t);
int qztrans_do_dec(qztrans* t);
int qztrans_do_trs(qztrans* t);
int qztrans_do_enc(qztrans* t);
int qz_init_dstinfo(qztrans* t);
void qz_handle_progression(qztrans* t);

}  // namespace qz

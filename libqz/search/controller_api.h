// The quality search as the transcoder reaches it: four plain functions that
// never let an exception out. Failures come back as -1 with the caller's
// error number set (2 out of memory, 7 anything else, 32807 when the source
// is already highly compressed).
#pragma once

#include "libqz/dct_header.h"
#include "libqz/jpeg/libjpeg.h"

namespace qz {

struct ctrl_handle;

// A controller over the source's coefficients (libjpeg's arrays, or the
// component records when isUseFIODCT is set) and a copy of its tables.
// Null with error 2 (no memory) or 7 (anything else).
ctrl_handle* ctrl_alloc(dctcomp* comps, dcthdr* hdr, int m_num_quant_tables, const int tables[4][64],
                        jpeg_decompress_struct* srcinfo, jvirt_barray_ptr* coefArrays, unsigned char** planes,
                        int isUseFIODCT, int gfDCTSourceIsIQ, int& error);

// Searches the tables and requantises the coefficients in place. The 34
// tuning values come by position, as the transcoder fills them from the
// job's options. 0 on success (newTables then holds one table per source
// table), -1 on failure.
int ctrl_transcode(ctrl_handle* c, int width, int height, int dsq, int ignoredsq, double alpha, double YII,
                   int noHcCheck, int checkHc, int sweepMqf, int laq, int unused11, int op_smooth_mqf, int op_quality,
                   int laqspl, double op_abs_min_mqf, int secant, int neighbourStep, double smqf, int maxIterations,
                   double toleranceOverride, double targetOverride, int widthInBlocks, int heightInBlocks, int ats,
                   int stc, int stp, int nqm, int lmc, int* error, int unused30, int resizeAsked, int unused32,
                   int smoothnessPass, int gradientPass, double& maxMqf, double& second, int newTables[4][64],
                   int& gfCopySrcToDst, int& gfSkipTranscoding);

// Decodes the source's planes with the core's own dequantisation and inverse
// DCT; the planes stay owned by the controller.
int ctrl_get_original_yuv(ctrl_handle* c, unsigned char* planes[3], int sizes[3], int& error);

// -1 for null, else 0.
int ctrl_free(ctrl_handle* c);

}  // namespace qz

// One transcoder pass: reads a JPEG's coefficients, optionally shrinks the
// image, lets the quality search pick new tables and requantise, and writes
// the result with the source's markers and the product marker.
#pragma once

#include <string>

#include "libqz/context/qzopts.h"
#include "libqz/dct_header.h"
#include "libqz/jpeg/error_manager.h"
#include "libqz/jpeg/marker_copy.h"
#include "libqz/jpeg/memory_sink.h"
#include "libqz/trans/fio.h"

namespace qz {

struct ctrl_handle;  // the quality search's controller

enum TransStage { kStageNone = 0, kStageDecoder = 1, kStageTranscoder = 2, kStageEncoder = 3 };

// Intermediate file slots: kind and role of each.
enum FileSlot { kDctIn = 0, kQntIn, kHufIn, kDctOut, kQntOut, kHufOut, kFileSlots };
enum FileKind { kKindDct = 16, kKindQnt = 32, kKindHuf = 64 };
enum FileRole { kRoleInput = 4, kRoleOutput = 8 };
enum FileAccess { kAccessRead = 4, kAccessWrite = 8 };

struct qztrans {
  int state = 0;  // 0 not initialised, 1 zero-filled, 2 initialised
  int stage = kStageNone;

  int isUseFIODCT = 0;        // coefficients travel through the DCT file
  int gfCopySrcToDst = 0;     // the result is the input unchanged
  int no_transcode = 0;       // skip the transcoder stage
  int finish_decompress = 0;  // finish the decompressor before destroying it
  int gfDCTSourceIsIQ = 0;    // the decoder stage left dequantised coefficients
  int gfSkipTranscoding = 0;
  int encoder_running = 0;

  unsigned char* planes[kMaxComponents] = {};  // the decoder stage's pixel planes (owned)
  double input_kb = 0;

  const qzopts* opts = nullptr;
  fio* reader = nullptr;
  fio* writer = nullptr;
  fio* files[kFileSlots] = {};

  qz_error_mgr err;
  jpeg_decompress_struct* src = nullptr;
  jvirt_barray_ptr* coef_arrays = nullptr;
  jpeg_compress_struct* dst = nullptr;
  qz_memory_sink out{};  // the destination's bytes until the writer takes them
  int keep_decompressor = 0;  // a plane decode still reads the source
  jpeg_saved_marker_ptr saved_markers = nullptr;  // a copy of the source's list
  jpeg_component_info* comp_copies = nullptr;
  int num_comp_copies = 0;

  double luma_chroma_ratio_h = 0;
  double luma_chroma_ratio_v = 0;

  int error = 0;  // the first error number a stage set

  dcthdr hdr;
  dctcomp comps[kMaxComponents];

  ctrl_handle* ctrl = nullptr;
  int num_quant_tables = 0;
  int tables[4][64] = {};

  qz_caller_meta meta;
  int has_meta = 0;

  std::string crc_text;  // "0x..." of the output's table 0, for the product marker
};

// Keeps the first error number; the few that must win pass overwrite.
inline void qztrans_set_error(qztrans* t, int error, bool overwrite = false) {
  if (t && (t->error == 0 || overwrite)) t->error = error;
}

}  // namespace qz

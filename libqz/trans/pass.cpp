// The life of a transcoder: initialisation, one pass with libjpeg's fatal
// errors caught, and the release of everything the pass made.
#include <cstdlib>
#include <new>

#include "libqz/core_log.h"
#include "libqz/downscale/downscale.h"
#include "libqz/search/controller_api.h"
#include "libqz/trans/intermediate_files.h"
#include "libqz/trans/transcoder.h"

namespace qz {
namespace {

constexpr int kErrLibjpeg = 24;
constexpr int kErrLibjpegMemory = 42;

// Turns the last libjpeg failure into one of two error numbers, 42 when memory ran out and 24
// otherwise. release_libjpeg tests for both, so a further number added here must be added there
// too.
int libjpeg_error(const qztrans* t) {
  return qz_jpeg_out_of_memory(t->err.pub) ? kErrLibjpegMemory : kErrLibjpeg;
}

// Each record and its data share one allocation, made by copy_saved_markers, so one free per node
// is enough. The next pointer is read before its record goes.
void free_marker_copies(qztrans* t) {
  jpeg_saved_marker_ptr m = t->saved_markers;
  while (m) {
    jpeg_saved_marker_ptr next = m->next;
    std::free(m);
    m = next;
  }
  t->saved_markers = nullptr;
}

// Hands a finished output to the writer, which owns it from here on. An
// unfinished one stays in the sink and is discarded with the pass.
void deliver_output(qztrans* t) {
  if (!t->writer) return;
  std::size_t length = 0;
  unsigned char* bytes = qz_memory_sink_take(&t->out, &length);
  if (!bytes) return;
  qz_fio_set_mem_buf(t->writer, bytes, length, 1, kFioBinary);
  // The position is moved to the end of the bytes because qztrans_do_iter compares get_pos() with
  // the size of the source.
  t->writer->current = t->writer->start + length;
}

// Everything in here may make libjpeg fail; the jump lands in the caller.
void release_libjpeg(qztrans* t) {
  // The compressor goes first. On the plain road it writes the decompressor's own arrays, and
  // libjpeg reads them in jpeg_finish_compress, so src has to be alive until then.
  if (t->dst) {
    if (t->encoder_running) {
      // A pass that failed anywhere produces no output, so only a clean one
      // is worth finishing.
      t->encoder_running = 0;
      if (t->error != 0) jpeg_abort_compress(t->dst);
      else jpeg_finish_compress(t->dst);
    }
    deliver_output(t);
    jpeg_destroy_compress(t->dst);
    std::free(t->dst);
    t->dst = nullptr;
  }
  // After qztrans_original_yuv the controller still reads src and coef_arrays, so both stay.
  if (t->src && !t->keep_decompressor) {
    // After a libjpeg error the decompressor's state is unknown, so it is destroyed without being
    // finished. An error of another kind, such as 25, still lets it finish.
    const bool failed = t->error == kErrLibjpeg || t->error == kErrLibjpegMemory;
    if (t->finish_decompress && t->coef_arrays && !failed) jpeg_finish_decompress(t->src);
    jpeg_destroy_decompress(t->src);
    std::free(t->src);
    t->src = nullptr;
    t->coef_arrays = nullptr;
  }
}

// Runs the stages in order under one setjmp. A stage that fails returns -1 with its resources
// still held and state at 2; qztrans_fini, qztrans_init or qztrans_del then releases them.
int qztrans_do_iter(qztrans* t) {
  t->stage = kStageNone;
  t->encoder_running = 0;
  t->gfCopySrcToDst = 0;
  if (setjmp(t->err.jump)) {
    qzlib_log_msg(kLogError, "Failed to decode or to encode the file: %d", t->err.pub.msg_code);
    qztrans_set_error(t, libjpeg_error(t), true);
    return -1;
  }
  t->stage = kStageDecoder;
  // A controller left by qztrans_original_yuv means the header and coefficients are already in
  // memory, so they are not read again.
  if (!t->ctrl && qztrans_read_src_info(t) != 0) {
    qztrans_fini(t);
    return -1;
  }
  if (qztrans_do_dec(t) != 0) {
    qzlib_log_msg(kLogError, "qztrans_do_dec() failed");
    return -1;
  }
  if (!t->no_transcode && t->opts->transcoder_stage) {
    t->stage = kStageTranscoder;
    if (qztrans_do_trs(t) != 0) return -1;
  }
  t->stage = kStageEncoder;
  if (qztrans_do_enc(t) != 0) return -1;
  // The output exists only after this call, which finishes the compressor and fills the writer. A
  // libjpeg error in it shows up in t->error, not as a return value, hence the test that follows.
  qztrans_fini(t);
  if (t->error != 0) return -1;
  // Equal size is accepted: for a source of 1000 bytes, an output of 1000 leaves the flag at 0 and
  // one of 1001 sets it. The pass succeeds either way.
  if (!t->has_meta && t->writer->get_pos() > t->reader->size) {
    qzlib_log_msg(kLogWarning, "Optimized file is larger than source file!");
    t->gfCopySrcToDst = 1;
  }
  return 0;
}

}  // namespace

qztrans* qztrans_new() { return new (std::nothrow) qztrans; }

int qztrans_init(qztrans* t, const qzopts* opts) {
  if (!t || !opts) return -1;
  if (t->state == 2) qztrans_fini(t);
  // The controller must go before the assignment below, which overwrites the only pointer to it.
  qztrans_ctrl_free(t);
  *t = qztrans{};
  t->state = 1;
  t->finish_decompress = 1;
  // Only the pointer is kept, so the options must outlive the pass.
  t->opts = opts;
  qzlib_log_msg(kLogInfo, "qztrans_init() opts: [%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld]", static_cast<long>(opts->op_quality),
                static_cast<long>(opts->laq), static_cast<long>(opts->laqspl), static_cast<long>(opts->secant),
                static_cast<long>(opts->dsq), static_cast<long>(opts->op_cds), static_cast<long>(opts->strip_app1),
                static_cast<long>(opts->checkHc));
  qz_init_error_mgr(t->err);
  t->err.pub.trace_level = opts->trace_level;
  qztrans_init_files(t);
  t->state = 2;
  return 0;
}

// A successful pass ends in qztrans_fini with state 0, so the same transcoder needs qztrans_init
// before it can run again.
int qztrans_do(qztrans* t) {
  if (!t || t->state != 2 || !t->reader || !t->writer) return -1;
  const int rc = qztrans_do_iter(t);
  qzlib_log_msg(kLogInfo, rc == 0 ? "qztrans_do() success" : "qztrans_do() failed");
  return rc;
}

void qztrans_fini(qztrans* t) {
  if (!t || t->state == 0) return;
  // Replaces the jump target of the pass. If libjpeg fails during the release, control comes back
  // here and release_libjpeg runs a second time, with both finishing steps switched off.
  if (setjmp(t->err.jump)) {
    qzlib_log_msg(kLogError, "Failed to do qztrans_fini: %d", t->err.pub.msg_code);
    qztrans_set_error(t, libjpeg_error(t), true);
    // Whatever libjpeg still holds goes with its records, unfinished.
    t->encoder_running = 0;
    t->finish_decompress = 0;
  }
  release_libjpeg(t);
  for (int slot = 0; slot < kFileSlots; ++slot) destroy_and_free_fio(t, slot);
  for (unsigned char*& plane : t->planes) {
    std::free(plane);
    plane = nullptr;
  }
  std::free(t->comp_copies);
  t->comp_copies = nullptr;
  t->num_comp_copies = 0;
  free_marker_copies(t);
  qz_memory_sink_discard(&t->out);
  t->state = 0;
}

void qztrans_ctrl_free(qztrans* t) {
  if (!t || !t->ctrl) return;
  ctrl_free(t->ctrl);
  t->ctrl = nullptr;
}

void qztrans_del(qztrans* t) {
  if (!t) return;
  // Without this, release_libjpeg would step over a decompressor that a plane decode asked to
  // keep.
  t->keep_decompressor = 0;
  qztrans_fini(t);
  qztrans_ctrl_free(t);
  delete t;
}

int qztrans_original_yuv(qztrans* t, unsigned char* planes[3], int sizes[3]) {
  if (!t || t->state != 2 || !t->reader) return -1;
  if (setjmp(t->err.jump)) {
    qztrans_set_error(t, libjpeg_error(t), true);
    return -1;
  }
  t->stage = kStageDecoder;
  if (qztrans_read_src_info(t) != 0) return -1;
  if (qztrans_downscale_dct_dec(t) != 0) return -1;
  // Set before the controller is made, since that is given src and coef_arrays and goes on using
  // them after this function returns.
  t->keep_decompressor = 1;
  if (qztrans_write_qnt_file(t) != 0) return -1;
  t->stage = kStageTranscoder;
  if (qztrans_read_quant_file_trs(t) != 0) return -1;
  for (int c = 0; c < t->src->num_components && c < kMaxComponents; ++c) {
    const jpeg_component_info& info = t->src->comp_info[c];
    t->comps[c].width_in_blocks = static_cast<int>(info.width_in_blocks);
    t->comps[c].height_in_blocks = static_cast<int>(info.height_in_blocks);
    t->comps[c].quant_tbl_no = info.quant_tbl_no;
  }
  int error = 0;
  t->ctrl = ctrl_alloc(t->comps, &t->hdr, t->num_quant_tables, t->tables, t->src, t->coef_arrays, t->planes,
                       t->isUseFIODCT, t->gfDCTSourceIsIQ, error);
  if (!t->ctrl) {
    qztrans_set_error(t, error);
    return -1;
  }
  if (ctrl_get_original_yuv(t->ctrl, planes, sizes, error) != 0) {
    qztrans_set_error(t, error);
    return -1;
  }
  return 0;
}

}  // namespace qz

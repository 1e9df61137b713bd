// The decoder, transcoder and encoder stages of a pass.
#include <cstdlib>
#include <cstring>

#include "libqz/context/context.h"
#include "libqz/core_log.h"
#include "libqz/jpeg/block_arrays.h"
#include "libqz/downscale/downscale.h"
#include "libqz/marker/product_marker.h"
#include "libqz/search/controller_api.h"
#include "libqz/trans/intermediate_files.h"
#include "libqz/trans/transcoder.h"

namespace qz {
namespace {

constexpr int kEvaluationsPerTile = 15;

// A private copy of the source's saved markers, so they outlive the
// decompressor when the coefficients move to the DCT file.
int copy_saved_markers(qztrans* t) {
  // Points at the link to fill next: first the list head, then the next field of the last copy.
  // This keeps the source's order without a special case for the first marker.
  jpeg_saved_marker_ptr* tail = &t->saved_markers;
  for (jpeg_saved_marker_ptr m = t->src->marker_list; m; m = m->next) {
    // Record and data are one block. calloc leaves next null, so a list cut short by a failed
    // allocation is still well formed and free_marker_copies can release it.
    auto* copy = static_cast<jpeg_marker_struct*>(std::calloc(1, sizeof(jpeg_marker_struct) + m->data_length));
    if (!copy) return -1;
    copy->marker = m->marker;
    copy->original_length = m->original_length;
    copy->data_length = m->data_length;
    copy->data = reinterpret_cast<JOCTET*>(copy + 1);
    std::memcpy(copy->data, m->data, m->data_length);
    *tail = copy;
    tail = &copy->next;
  }
  return 0;
}

// A shallow copy: the numbers remain valid after the decompressor is destroyed, but pointers
// inside the records still lead into its pool and must not be followed then.
int copy_components(qztrans* t) {
  const int n = t->src->num_components;
  t->comp_copies = static_cast<jpeg_component_info*>(std::calloc(static_cast<std::size_t>(n), sizeof(jpeg_component_info)));
  if (!t->comp_copies) return -1;
  std::memcpy(t->comp_copies, t->src->comp_info, sizeof(jpeg_component_info) * static_cast<std::size_t>(n));
  t->num_comp_copies = n;
  return 0;
}

// The component records of the search, from libjpeg's view of the source.
void fill_components_from_source(qztrans* t) {
  const jpeg_decompress_struct* src = t->src;
  for (int c = 0; c < src->num_components && c < kMaxComponents; ++c) {
    const jpeg_component_info& info = src->comp_info[c];
    dctcomp& comp = t->comps[c];
    comp.width_in_blocks = static_cast<int>(info.width_in_blocks);
    comp.height_in_blocks = static_cast<int>(info.height_in_blocks);
    comp.h_samp_factor = info.h_samp_factor;
    comp.v_samp_factor = info.v_samp_factor;
    comp.quant_tbl_no = info.quant_tbl_no;
    comp.dc_tbl_no = info.dc_tbl_no;
    comp.ac_tbl_no = info.ac_tbl_no;
  }
}

// Safe on the plain road too, where the pointers may be null, and on repeated calls because they
// are cleared after the free.
void free_component_buffers(qztrans* t) {
  for (dctcomp& comp : t->comps) {
    std::free(comp.coefs);
    std::free(comp.dequantized);
    comp.coefs = nullptr;
    comp.dequantized = nullptr;
  }
}

// For positive numbers only. div_round_up(17, 8) is 24 / 8 = 3, and round_up(3, 2) is 4.
long div_round_up(long a, long b) { return (a + b - 1) / b; }
long round_up(long a, long b) { return div_round_up(a, b) * b; }

// The destination's own coefficient arrays, sized as libjpeg will size the
// components of the image the decoder stage describes.
jvirt_barray_ptr* request_destination_arrays(jpeg_compress_struct* dst) {
  auto* arrays = static_cast<jvirt_barray_ptr*>((*dst->mem->alloc_small)(
      reinterpret_cast<j_common_ptr>(dst), JPOOL_IMAGE, sizeof(jvirt_barray_ptr) * dst->num_components));
  // libjpeg has not yet worked out the block counts of the destination at this point, so they are
  // derived here from the image size and the largest sampling factors.
  int max_h = 1, max_v = 1;
  for (int c = 0; c < dst->num_components; ++c) {
    if (dst->comp_info[c].h_samp_factor > max_h) max_h = dst->comp_info[c].h_samp_factor;
    if (dst->comp_info[c].v_samp_factor > max_v) max_v = dst->comp_info[c].v_samp_factor;
  }
  for (int c = 0; c < dst->num_components; ++c) {
    const jpeg_component_info& info = dst->comp_info[c];
    // For a 100x100 image at 4:2:0, luma needs (200 + 15) / 16 = 13 blocks across, padded to 14
    // below; chroma needs (100 + 15) / 16 = 7 and stays at 7.
    const long wib = div_round_up(static_cast<long>(dst->image_width) * info.h_samp_factor, max_h * DCTSIZE);
    const long hib = div_round_up(static_cast<long>(dst->image_height) * info.v_samp_factor, max_v * DCTSIZE);
    // libjpeg fetches v_samp_factor block rows at a time, so the height must be a multiple of it
    // or the last fetch runs past the array. TRUE asks for zeroed blocks, which covers padding
    // that nobody fills.
    arrays[c] = (*dst->mem->request_virt_barray)(reinterpret_cast<j_common_ptr>(dst), JPOOL_IMAGE, TRUE,
                                                 static_cast<JDIMENSION>(round_up(wib, info.h_samp_factor)),
                                                 static_cast<JDIMENSION>(round_up(hib, info.v_samp_factor)),
                                                 static_cast<JDIMENSION>(info.v_samp_factor));
  }
  return arrays;
}

void write_product_marker(qztrans* t) {
  if (qz_marker_suppressed_by_env() || !t->opts->product_marker) return;
  char text[246];
  const std::size_t len = static_cast<std::size_t>(std::snprintf(
      text, sizeof text, "%s %s %s", KESTROVA_LONG_MARKER_TEXT, qz_get_version(), t->crc_text.c_str()));
  jpeg_write_marker(t->dst, JPEG_COM, reinterpret_cast<const JOCTET*>(text), static_cast<unsigned>(len + 1));
}

}  // namespace

// 2 forces a progressive file, and 1 follows the source, which needs src to be alive and its
// header read. Other values leave the output sequential.
void qz_handle_progression(qztrans* t) {
  const int prg = t->opts->op_prg;
  const bool progressive = prg == 2 || (prg == 1 && t->src && jpeg_has_multiple_scans(t->src));
  if (progressive) jpeg_simple_progression(t->dst);
}

// Needs a live src to copy from. On the DCT file road it therefore has to run before
// qztrans_do_dec destroys the decompressor.
int qz_init_dstinfo(qztrans* t) {
  t->dst = static_cast<jpeg_compress_struct*>(std::calloc(1, sizeof(jpeg_compress_struct)));
  if (!t->dst) {
    qztrans_set_error(t, 19);
    return -1;
  }
  t->dst->err = &t->err.pub;
  jpeg_create_compress(t->dst);
  // It writes the decompressor's arrays on the plain road.
  qz_take_over_block_arrays(reinterpret_cast<j_common_ptr>(t->dst), BlockMemory::heap);
  t->dst->mem->max_memory_to_use = 0;
  // Recompressed output is rarely larger than its source: one buffer of the
  // source's size is usually enough.
  qz_memory_sink_attach(t->dst, &t->out, t->reader ? t->reader->size : 0);
  // This resets the destination to libjpeg's defaults before copying size, sampling and tables, so
  // the scan script and later settings such as optimize_coding must follow it.
  jpeg_copy_critical_parameters(t->src, t->dst);
  qz_handle_progression(t);
  return 0;
}

// Shrinks the image if asked, writes the tables out, and prepares the destination and the private
// copies while the source is still open.
int qztrans_do_dec(qztrans* t) {
  if (qztrans_downscale_dct_dec(t) != 0) return -1;
  if (qztrans_write_qnt_file(t) != 0) {
    qztrans_set_error(t, 26);
    return -1;
  }
  if (t->opts->op_optimized_huffman == 2 && qztrans_write_huf_file(t) != 0) {
    qztrans_set_error(t, 38);
    return -1;
  }
  if (qz_init_dstinfo(t) != 0) return -1;
  if (copy_saved_markers(t) != 0 || copy_components(t) != 0) {
    qztrans_set_error(t, 2);
    return -1;
  }
  // On the DCT file road the coefficients no longer need the decompressor, so its memory is given
  // back early. Later code must expect src and coef_arrays to be null.
  if (t->isUseFIODCT) {
    jpeg_finish_decompress(t->src);
    jpeg_destroy_decompress(t->src);
    std::free(t->src);
    t->src = nullptr;
    t->coef_arrays = nullptr;
  }
  return 0;
}

int qztrans_do_trs(qztrans* t) {
  const qzopts& o = *t->opts;
  // A controller from qztrans_original_yuv is reused together with the tables and component
  // records it was built on.
  if (!t->ctrl) {
    if (qztrans_read_quant_file_trs(t) != 0) return -1;
    if (t->isUseFIODCT) {
      if (qztrans_read_dct_file_trs(t) != 0) {
        qzlib_log_msg(kLogError, "do_trs_init() read_dct_file_trs() Failed!!!");
        free_component_buffers(t);
        return -1;
      }
    } else {
      fill_components_from_source(t);
    }
    int error = 0;
    t->ctrl = ctrl_alloc(t->comps, &t->hdr, t->num_quant_tables, t->tables, t->src, t->coef_arrays, t->planes,
                         t->isUseFIODCT, t->gfDCTSourceIsIQ, error);
    if (!t->ctrl) {
      qztrans_set_error(t, error);
      free_component_buffers(t);
      return -1;
    }
  }
  double max_mqf = 0;
  double second = 0;
  int new_tables[4][64] = {};
  // The controller writes its error number straight into t->error, which is why the failure branch
  // below sets none. The last four arguments are results.
  const int rc = ctrl_transcode(
      t->ctrl, t->hdr.image_width, t->hdr.image_height, o.dsq, 0, o.alpha, o.YII, 0, o.checkHc, 0, o.laq, 0,
      o.op_smooth_mqf, o.op_quality, o.laqspl, static_cast<double>(o.op_abs_min_mqf), o.secant, o.neighbourStep,
      o.smqf, kEvaluationsPerTile, o.toleranceOverride, o.targetOverride, t->comps[0].width_in_blocks,
      t->comps[0].height_in_blocks, o.ats, o.stc, o.stp, o.nqm, o.lmc, &t->error, 0, qzopts_resize_asked(o) ? 1 : 0,
      o.files_in_memory, o.smoothnessPass, o.gradientPass, max_mqf, second, new_tables, t->gfCopySrcToDst,
      t->gfSkipTranscoding);
  int result = 0;
  if (rc != 0) {
    result = -1;
  } else {
    qzlib_log_msg(kLogInfo, "qztrans_do_trs_finish() gfCopySrcToDst, gfSkipTranscoding, gfDCTSourceIsIQ=%ld,%ld,%ld",
                  static_cast<long>(t->gfCopySrcToDst), static_cast<long>(t->gfSkipTranscoding),
                  static_cast<long>(t->gfDCTSourceIsIQ));
    std::memcpy(t->tables, new_tables, sizeof new_tables);
    // When the input is to be kept unchanged there is nothing new to write, so the files are left
    // alone.
    if (!t->gfCopySrcToDst) {
      if (qztrans_write_qnt_file_trs(t) != 0) {
        qztrans_set_error(t, 25);
        result = -1;
      } else if (t->isUseFIODCT && qztrans_write_dct_file_trs(t) != 0) {
        qztrans_set_error(t, 31);
        result = -1;
      }
    }
  }
  // Reached on success and failure alike; the buffers serve only this stage.
  free_component_buffers(t);
  return result;
}

// Sets up the compressor and queues everything for it, but the image data itself is written later,
// by jpeg_finish_compress in release_libjpeg.
int qztrans_do_enc(qztrans* t) {
  const qzopts& o = *t->opts;
  if (!t->dst && qz_init_dstinfo(t) != 0) return -1;
  // Set before anything below can fail, so that release_libjpeg knows it has to finish or abort
  // the compressor.
  t->encoder_running = 1;
  if (o.op_optimized_huffman) {
    qzlib_log_msg(kLogDebug, "do_enc() op_optimized_huffman=%ld", static_cast<long>(o.op_optimized_huffman));
    t->dst->optimize_coding = TRUE;
  }
  if (!o.transcoder_stage && o.op_optimized_huffman == 2 && qztrans_read_huf_file(t) < 0) {
    qzlib_log_msg(kLogError, "do_enc() Failed!!! read_huf_file() Failed!!!!");
    qztrans_set_error(t, 37);
    return -1;
  }
  // Must precede jpeg_write_coefficients, which writes the file header. The source's own JFIF
  // marker is among those copied below, and a second one would be redundant.
  t->dst->write_JFIF_header = FALSE;

  if (t->isUseFIODCT) {
    // The order is fixed: arrays are requested first, jpeg_write_coefficients then gives them
    // memory, and only after that can they be filled. Filling them late is fine because libjpeg
    // reads them when it finishes.
    jvirt_barray_ptr* arrays = request_destination_arrays(t->dst);
    jpeg_write_coefficients(t->dst, arrays);
    if (qztrans_read_dct_file(t, arrays) != 0) {
      qztrans_set_error(t, 18);
      return -1;
    }
  } else {
    // Borrows the decompressor's arrays without copying, so src must survive until the compressor
    // is finished.
    jpeg_write_coefficients(t->dst, t->coef_arrays);
  }

  std::uint32_t crc = 0;
  // Still in time after jpeg_write_coefficients, since libjpeg writes the quantisation tables with
  // the frame header, when it finishes.
  if (qz_get_input_file(t, kKindQnt)) {
    if (qztrans_read_qnt_file(t, crc) != 0) {
      qztrans_set_error(t, 18);
      return -1;
    }
    t->crc_text = qz_crc_text(crc);
  }

  const int mode = o.strip_app1 ? kCopyAllButApp1 : kCopyAll;
  const qz_caller_meta* meta = t->has_meta ? &t->meta : nullptr;
  // Markers can go out only between jpeg_write_coefficients and jpeg_finish_compress.
  if (t->src) {
    jcopy_markers_execute(t->src, t->dst, mode, meta);
  } else {
    // The decompressor is gone; a blank record carries the copied markers.
    // It lives in the compressor's pool, so a fatal error here leaks nothing.
    auto* stand_in = static_cast<jpeg_decompress_struct*>((*t->dst->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(t->dst), JPOOL_IMAGE, sizeof(jpeg_decompress_struct)));
    // Pool memory is not zeroed. Apart from marker_list the record is empty, so
    // jcopy_markers_execute must not depend on its other fields.
    std::memset(stand_in, 0, sizeof *stand_in);
    stand_in->marker_list = t->saved_markers;
    jcopy_markers_execute(stand_in, t->dst, mode, meta);
  }
  write_product_marker(t);
  return 0;
}

}  // namespace qz

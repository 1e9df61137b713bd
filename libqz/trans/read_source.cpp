// Reading the source: the decompressor, the header checks and the table
// slots the rest of the pass expects (luma in 0, chroma in 1).
#include <cstdlib>
#include <cstring>

#include "libqz/core_log.h"
#include "libqz/jpeg/block_arrays.h"
#include "libqz/trans/intermediate_files.h"
#include "libqz/trans/transcoder.h"

namespace qz {
namespace {

// The limit itself is allowed: 20000x25600 is exactly 512000000 pixels and passes.
constexpr long long kMaxPixels = 512000000;

// Compares the 64 values only; a missing table equals nothing, not even another missing one.
bool same_table(const JQUANT_TBL* a, const JQUANT_TBL* b) {
  return a && b && std::memcmp(a->quantval, b->quantval, sizeof a->quantval) == 0;
}

// Brings a colour image to luma in slot 0 and both chroma components in slot 1. All checks come
// before the first change, so a refused image keeps its slots as they were.
int fix_three_components(jpeg_decompress_struct* src) {
  jpeg_component_info* c = src->comp_info;
  if (c[0].h_samp_factor != src->max_h_samp_factor || c[0].v_samp_factor != src->max_v_samp_factor) return -7;
  JQUANT_TBL** slots = src->quant_tbl_ptrs;
  for (int i = 0; i < 3; ++i)
    if (c[i].quant_tbl_no < 0 || c[i].quant_tbl_no >= NUM_QUANT_TBLS || !slots[c[i].quant_tbl_no]) return -9;
  // Both chroma components will share slot 1, so separate tables are accepted only when their
  // values and the sampling factors match. The third component's table is then dropped.
  if (c[1].quant_tbl_no != c[2].quant_tbl_no) {
    const bool equal_size = c[1].h_samp_factor == c[2].h_samp_factor && c[1].v_samp_factor == c[2].v_samp_factor;
    if (!same_table(slots[c[1].quant_tbl_no], slots[c[2].quant_tbl_no]) || !equal_size) return -8;
  }
  if (c[0].quant_tbl_no == 0 && c[1].quant_tbl_no == 1 && c[2].quant_tbl_no == 1) return 0;
  // Both pointers are saved before the slots are cleared. With luma in slot 2 and chroma in slot
  // 0, writing slot 0 first would lose the chroma table. The tables belong to libjpeg's pool, so
  // clearing a slot leaks nothing. If all three components use slot 0, both slots end up pointing
  // at one table.
  JQUANT_TBL* luma = slots[c[0].quant_tbl_no];
  JQUANT_TBL* chroma = slots[c[1].quant_tbl_no];
  for (int s = 0; s < NUM_QUANT_TBLS; ++s) slots[s] = nullptr;
  slots[0] = luma;
  slots[1] = chroma;
  c[0].quant_tbl_no = 0;
  c[1].quant_tbl_no = 1;
  c[2].quant_tbl_no = 1;
  return 0;
}

int fix_one_component(jpeg_decompress_struct* src) {
  jpeg_component_info& c = src->comp_info[0];
  if (c.h_samp_factor != src->max_h_samp_factor || c.v_samp_factor != src->max_v_samp_factor) return -5;
  if (c.quant_tbl_no < 0 || c.quant_tbl_no >= NUM_QUANT_TBLS || !src->quant_tbl_ptrs[c.quant_tbl_no]) return -9;
  if (c.quant_tbl_no == 0) return 0;
  // Slot 0 holding some other table is refused, not overwritten.
  if (src->quant_tbl_ptrs[0]) return -6;
  src->quant_tbl_ptrs[0] = src->quant_tbl_ptrs[c.quant_tbl_no];
  src->quant_tbl_ptrs[c.quant_tbl_no] = nullptr;
  c.quant_tbl_no = 0;
  return 0;
}

// Reads the header from the transcoder's reader; -1 when the frame is empty.
int qzjpeg_read_jpeg(qztrans* t) {
  jpeg_decompress_struct* src = t->src;
  // libjpeg-turbo enforces this limit where older libraries did not; left
  // at no limit so large photos decode in memory.
  src->mem->max_memory_to_use = 0;
  // libjpeg reads straight from the reader's memory, which must stay in place until the
  // coefficients are read.
  jpeg_mem_src(src, t->reader->start, static_cast<unsigned long>(t->reader->size));
  // Has to come before jpeg_read_header, because libjpeg keeps only the markers it was told to
  // save before it met them.
  jcopy_markers_setup(src, kCopyAll);
  jpeg_read_header(src, TRUE);
  if (src->image_width == 0 || src->image_height == 0) {
    qzlib_log_msg(kLogError, "qzjpeg_read_jpeg - failed to read a JPEG header");
    return -1;
  }
  return 0;
}

}  // namespace

// Handles one or three components and refuses other counts. The distinct negative results serve
// this level only; qztrans_read_src_info reports each of them as error 41.
int qztrans_fix_quant_table_idx(qztrans* t) {
  switch (t->src->num_components) {
    case 3: return fix_three_components(t->src);
    case 1: return fix_one_component(t->src);
    default: return -9;
  }
}

// Checks run from cheap to costly, and the coefficients are read last. On failure t->src stays
// set, and qztrans_fini releases it.
int qztrans_read_src_info(qztrans* t) {
  t->input_kb = static_cast<double>(t->reader->size) / 1024.0;
  qzlib_log_msg(kLogInfo, "Reading input file %s, file size=%ld KB", t->reader->get_name().c_str(),
                static_cast<long>(t->input_kb));
  t->src = static_cast<jpeg_decompress_struct*>(std::calloc(1, sizeof(jpeg_decompress_struct)));
  if (!t->src) {
    qztrans_set_error(t, 22);
    return -1;
  }
  // The error manager must be in place before jpeg_create_decompress, which can already fail
  // through it.
  t->src->err = &t->err.pub;
  jpeg_create_decompress(t->src);
  qz_take_over_block_arrays(reinterpret_cast<j_common_ptr>(t->src), BlockMemory::fresh_pages);
  if (qzjpeg_read_jpeg(t) != 0) {
    qztrans_set_error(t, 21);
    return -1;
  }
  jpeg_decompress_struct* src = t->src;
  if (src->jpeg_color_space != JCS_GRAYSCALE && src->jpeg_color_space != JCS_YCbCr) {
    qzlib_log_msg(kLogError, "color space %s is not supported.", jcolor_space_str(src->jpeg_color_space));
    qztrans_set_error(t, 20);
    return -1;
  }
  if (src->num_components == 1) {
    if (t->opts->op_cds) qzlib_log_msg(kLogInfo, "Monochrome image. -cds will be ignored");
  } else {
    const jpeg_component_info* c = src->comp_info;
    // Adding 0.5 rounds to the nearest whole ratio, which padding would otherwise disturb. A 1000
    // pixel wide 4:2:0 image has 125 luma and 63 chroma blocks across; 125 / 63 is 1.98, giving 2.
    t->luma_chroma_ratio_h = static_cast<int>(static_cast<double>(c[0].width_in_blocks) / c[1].width_in_blocks + 0.5);
    t->luma_chroma_ratio_v = static_cast<int>(static_cast<double>(c[0].height_in_blocks) / c[1].height_in_blocks + 0.5);
  }
  if (static_cast<long long>(src->image_width) * src->image_height > kMaxPixels) {
    qzlib_log_msg(kLogError, "Input image resolution of file %s (%dx%d) is above maximum resolution",
                  t->reader->get_name().c_str(), static_cast<int>(src->image_width), static_cast<int>(src->image_height));
    qztrans_set_error(t, 32783, true);
    return -1;
  }
  const int min_side = t->opts->min_side;
  // One short side is enough. With a minimum of 100, a 99x400 image goes on without the quality
  // search if a resize was asked for, and otherwise fails with 32808.
  if (static_cast<int>(src->image_width) < min_side || static_cast<int>(src->image_height) < min_side) {
    if (qzopts_resize_asked(*t->opts)) {
      t->no_transcode = 1;
    } else {
      qzlib_log_msg(kLogError, "Image side %dx%d is below the minimum of %d", static_cast<int>(src->image_width),
                    static_cast<int>(src->image_height), min_side);
      qztrans_set_error(t, 32808, true);
      return -1;
    }
  }
  // Done before the scans are read, since libjpeg looks up each component's table by its number
  // when a scan starts.
  if (qztrans_fix_quant_table_idx(t) != 0) {
    qztrans_set_error(t, 41);
    return -1;
  }
  // Entropy decoding only, with no inverse DCT. The arrays live in the decompressor's pool and
  // vanish with it.
  t->coef_arrays = jpeg_read_coefficients(src);
  return 0;
}

}  // namespace qz

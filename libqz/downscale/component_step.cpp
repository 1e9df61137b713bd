// Everything here runs under the pass's libjpeg jump buffer, so the frames
// hold no objects with destructors and the buffers are plain malloc/free.
#include "libqz/downscale/component_step.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "libqz/core_log.h"
#include "libqz/dct/dct_resample.h"
#include "libqz/dct/libjpeg_tables.h"
#include "libqz/dct/pixel_resize.h"
#include "libqz/dct/scaled_idct.h"
#include "libqz/downscale/block_decode.h"
#include "libqz/downscale/debug_dump.h"
#include "libqz/downscale/lanczos_resize.h"
#include "libqz/downscale/plane_fdct.h"
#include "libqz/trans/intermediate_files.h"

namespace qz {
namespace {

// Codes stored through qztrans_set_error when a step fails. This one marks a failed write of the
// component to the DCT file.
constexpr int kErrFile = 17;
// Covers a size pair without a transform, a missing multiplier table and a failing forward DCT.
constexpr int kErrPlan = 13;
// Covers both the allocation of the resized plane and a failure of the resize itself.
constexpr int kErrTargetPlane = 30;
constexpr int kErrBlockBuffer = 33;
// Shared by the inverse-DCT plane's allocation, the multi-stage reduction and the copy made by
// keep_plane.
constexpr int kErrWorkPlane = 35;

// Owns the malloc'd buffers of one downscale. A null member is either not allocated yet or handed
// over to the transcoder; free accepts both.
struct WorkBuffers {
  std::int16_t* blocks = nullptr;
  std::uint8_t* idct = nullptr;
  std::uint8_t* target = nullptr;
};

void release(WorkBuffers& b) {
  std::free(b.blocks);
  std::free(b.idct);
  std::free(b.target);
  // Clearing the pointers makes a second release harmless.
  b = WorkBuffers{};
}

// Ends a failed step in one expression: frees what is still owned, records the error and yields
// the -1 that the caller returns.
int fail(qztrans* t, WorkBuffers& b, int error) {
  release(b);
  qztrans_set_error(t, error);
  return -1;
}

// A PGM of the plane, only with the debug-dump switch on.
__attribute__((format(printf, 6, 7))) void dump(const qztrans* t, const std::uint8_t* plane, long width, long height,
                                                int c, const char* format, ...) {
  if (!t->opts->debug_dump) return;
  // vsnprintf cuts a longer name to 95 characters and the terminator.
  char base[96];
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(base, sizeof base, format, args);
  va_end(args);
  downscale_save_pgm(plane, base, c, width, width, height);
}

// The final plane, named after the step that made it.
void dump_final(const qztrans* t, const dct_ds& plan, int c, const std::uint8_t* plane) {
  // This name remains only for a resized plane when the resize switch is off and the method is not
  // kPixel; the other cases replace it below.
  const char* step = "BL";
  if (!plan.isNN[c])
    step = "DS";
  else if (t->opts->resize_switch)
    step = "BLx2";
  else if (plan.method == PlanMethod::kPixel)
    step = t->opts->op_fr ? "LZ" : "BT";
  dump(t, plane, plan.width_pxl[c], plan.height_pxl[c], c, "%s_M%ld_hsf%ld_vsf%ld", step, static_cast<long>(plan.M),
       static_cast<long>(plan.K_h[c]), static_cast<long>(plan.K_v[c]));
}

// A count of zero is reported as a failure, so an empty plane or component ends in the caller's
// error path and never goes on with a null buffer.
bool allocate(std::size_t count, std::size_t size, void*& out) {
  out = count ? std::malloc(count * size) : nullptr;
  return out != nullptr;
}

// The resize from the DCT steps' plane to the target: the resize switch
// halves by averaging; a resize request uses op_fr's filter (values other
// than 0 and 2 mean Lanczos, the default).
int resize_to_target(const qztrans* t, int c, const std::uint8_t* src, int src_w, int src_h, std::uint8_t* dst,
                     int dst_w, int dst_h) {
  // The resize switch wins over op_fr, which is not looked at when the switch is on.
  if (t->opts->resize_switch) return BL_x2_color_component(dst, src, src_w, src_h, dst_w, dst_h);
  // Value 2 mixes the filters: component 0 gets Lanczos and the later components get bilinear.
  const bool bilinear = t->opts->op_fr == 0 || (t->opts->op_fr == 2 && c > 0);
  if (bilinear) return bilinear_resize(dst, src, src_w, src_h, dst_w, dst_h);
  return resize_lanczos_image(src, dst, src_w, src_h, dst_w, dst_h);
}

// Gives the final plane to the transcoder for the quality search, which
// then need not decode this component again. A buffer of exactly the target
// size changes hands; anything else is copied.
int keep_plane(qztrans* t, const dct_ds& plan, int c, WorkBuffers& b, std::uint8_t* final_plane, long plane_w,
               long plane_h) {
  const long width = plan.width_pxl[c];
  const long height = plan.height_pxl[c];
  // Drops a plane kept earlier for this component, so a repeated run does not leak it. The slot is
  // cleared at once, because a failed copy below returns with it still null.
  std::free(t->planes[c]);
  t->planes[c] = nullptr;
  if (plane_w == width && plane_h == height) {
    t->planes[c] = final_plane;
    // Whichever buffer held the plane gives up ownership here; otherwise release would free memory
    // that t->planes[c] now points to. The caller's final_plane pointer stays usable.
    if (final_plane == b.target) b.target = nullptr;
    if (final_plane == b.idct) b.idct = nullptr;
    return 0;
  }
  void* copy = nullptr;
  if (!allocate(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 1, copy)) return -1;
  // Rows are copied one by one because the strides differ: from a plane 24 wide to a target 20
  // wide, each row takes the first 20 samples and skips 4. The plane must be at least as large as
  // the target in both directions.
  for (long y = 0; y < height; ++y)
    std::memcpy(static_cast<std::uint8_t*>(copy) + y * width, final_plane + y * plane_w,
                static_cast<std::size_t>(width));
  t->planes[c] = static_cast<std::uint8_t*>(copy);
  return 0;
}

// The record the DCT file carries for component c.
dctcomp file_record(const dct_ds& plan, int c, long width_in_blocks, long height_in_blocks) {
  // The table numbers and coefficient pointers keep their defaults; callers hand the real ones to
  // dct_write_component as separate arguments.
  dctcomp comp;
  comp.h_samp_factor = plan.h_samp[c];
  comp.v_samp_factor = plan.v_samp[c];
  comp.width = static_cast<int>(plan.width_pxl[c]);
  comp.height = static_cast<int>(plan.height_pxl[c]);
  comp.width_in_blocks = static_cast<int>(width_in_blocks);
  comp.height_in_blocks = static_cast<int>(height_in_blocks);
  return comp;
}

}  // namespace

// Decodes the source blocks into a smaller plane, reduces, filters or resizes that plane as the
// plan asks, then runs the forward DCT and writes the resulting blocks to the file. Answers 0, or
// -1 with an error set on t. After the first allocation, each failing step leaves through fail,
// which frees the buffers.
int downscale_component(qztrans* t, const dct_ds& plan, int c, fio* file) {
  qzlib_log_msg(kLogDebug, "qztrans_downscale_dct_dec() !dct_ds.isLT[%ld] Maybe downscale is required",
                static_cast<long>(c));
  // Not every pair within 1..8 has a transform: 4x8 does, 3x5 does not. Looking it up first
  // rejects such a plan before any memory is taken.
  const jreco_idct_fn transform = jreco_idct_for(plan.M_h[c], plan.M_v[c]);
  if (!transform) {
    qzlib_log_msg(
        kLogError,
        "idct_color_component() Error!!! Illegal downscale [Comp,M,K_h,K_v,M_h,M_v]=[%ld,%ld,%ld,%ld,%ld,%ld]",
        static_cast<long>(c), static_cast<long>(plan.M), static_cast<long>(plan.K_h[c]), static_cast<long>(plan.K_v[c]),
        static_cast<long>(plan.M_h[c]), static_cast<long>(plan.M_v[c]));
    qztrans_set_error(t, kErrPlan);
    return -1;
  }
  // From libjpeg's pool, before anything of ours is allocated.
  const int* multipliers = preprocess_quant_table(t->src, c);
  if (!multipliers) {
    qztrans_set_error(t, kErrPlan);
    return -1;
  }

  WorkBuffers b;
  const long idct_w = plan.width_pxl_idct[c][0];
  const long idct_h = plan.height_pxl_idct[c][0];
  const long width = plan.width_pxl[c];
  const long height = plan.height_pxl[c];
  void* memory = nullptr;
  // Sized by the target's block count, not the source's: 10 by 5 blocks take 50 * 128 = 6400
  // bytes. It stays unfilled until the forward DCT near the end.
  if (!allocate(static_cast<std::size_t>(plan.width_in_blocks[c]) * static_cast<std::size_t>(plan.height_in_blocks[c]),
                64 * sizeof(std::int16_t), memory))
    return fail(t, b, kErrBlockBuffer);
  b.blocks = static_cast<std::int16_t*>(memory);
  if (!allocate(static_cast<std::size_t>(idct_w) * static_cast<std::size_t>(idct_h), 1, memory))
    return fail(t, b, kErrWorkPlane);
  b.idct = static_cast<std::uint8_t*>(memory);

  idct_color_component(t, plan, c, transform, multipliers, b.idct);
  dump(t, b.idct, idct_w, idct_h, c, "IDCT_ds_M%ld_MH%ld_MV%ld", static_cast<long>(plan.M),
       static_cast<long>(plan.M_h[c]), static_cast<long>(plan.M_v[c]));

  // The dimensions of the plane after the in-place steps below; they also serve as its stride from
  // there on.
  const long last_w = plan.last_width(c);
  const long last_h = plan.last_height(c);
  if (plan.isMultiStage[c]) {
    if (plan.method == PlanMethod::kDctx2) {
      // Plain arrays, since a libjpeg jump would skip a container's destructor. Both stage counts
      // must stay within kMaxPlanStages. Entry 0 is the size just decoded, and the two directions
      // may have different numbers of stages.
      int widths[kMaxPlanStages];
      int heights[kMaxPlanStages];
      for (int s = 0; s < plan.num_div_h[c]; ++s) widths[s] = static_cast<int>(plan.width_pxl_idct[c][s]);
      for (int s = 0; s < plan.num_div_v[c]; ++s) heights[s] = static_cast<int>(plan.height_pxl_idct[c][s]);
      if (multi_stage_fdct_idct(b.idct, std::span<const int>(widths, static_cast<std::size_t>(plan.num_div_h[c])),
                                std::span<const int>(heights, static_cast<std::size_t>(plan.num_div_v[c]))) != 0)
        return fail(t, b, kErrWorkPlane);
      dump(t, b.idct, last_w, last_h, c, "AS2_FDCT_IDCT_SCALE_divh%ld_divv%ld", static_cast<long>(plan.num_div_h[c]),
           static_cast<long>(plan.num_div_v[c]));
    }
    // The place where multi-stage plans get their low-pass, once the reduction is done;
    // single-stage plans had it per block inside idct_color_component.
    if (plan.isLPF[c]) {
      fdct_lpf_idct_component(b.idct, static_cast<int>(last_w), static_cast<int>(last_h), plan.isLPF[c],
                              plan.M_h_LPF[c], plan.M_v_LPF[c]);
      dump(t, b.idct, last_w, last_h, c, "FDCT_LPF_IDCT_hlpf%ld_vlpf%ld", static_cast<long>(plan.M_h_LPF[c]),
           static_cast<long>(plan.M_v_LPF[c]));
    }
  }

  // Points at whichever buffer holds the result, without owning it. When no resize is needed, the
  // inverse-DCT plane itself is the result.
  std::uint8_t* final_plane = b.idct;
  long final_w = last_w;
  long final_h = last_h;
  if (plan.isNN[c]) {
    if (!allocate(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 1, memory))
      return fail(t, b, kErrTargetPlane);
    b.target = static_cast<std::uint8_t*>(memory);
    if (resize_to_target(t, c, b.idct, static_cast<int>(last_w), static_cast<int>(last_h), b.target,
                         static_cast<int>(width), static_cast<int>(height)) != 0)
      return fail(t, b, kErrTargetPlane);
    final_plane = b.target;
    final_w = width;
    final_h = height;
  }
  dump_final(t, plan, c, final_plane);

  // With lmc equal to 1 only component 0 is kept. The tests come first, so keep_plane neither
  // frees nor replaces anything when the plane is not wanted.
  if (t->opts->transcoder_stage && (c == 0 || t->opts->lmc != 1) &&
      keep_plane(t, plan, c, b, final_plane, final_w, final_h) != 0)
    return fail(t, b, kErrWorkPlane);
  // The plane may belong to t->planes[c] by now, but it is still allocated, so reading it here is
  // valid.
  if (qztrans_fdct_color_component(t, b.blocks, final_plane, c, t->src, plan) != 0) return fail(t, b, kErrPlan);

  const jpeg_component_info& info = t->src->comp_info[c];
  const dctcomp record = file_record(plan, c, plan.width_in_blocks[c], plan.height_in_blocks[c]);
  // The component keeps the source's table numbers. No multiplier table goes with the blocks,
  // unlike in copy_component, which may pass one.
  if (dct_write_component(file, record, info.quant_tbl_no, info.dc_tbl_no, info.ac_tbl_no, b.blocks, nullptr) != 0)
    return fail(t, b, kErrFile);
  // Frees the blocks and those planes that keep_plane did not take over.
  release(b);
  return 0;
}

// Passes the source's coefficients on without any transform. The record takes its pixel size and
// sampling from the plan, but its block counts from the source component, because those describe
// the blocks being written.
int copy_component(qztrans* t, const dct_ds& plan, int c, fio* file) {
  qzlib_log_msg(kLogDebug, "qztrans_downscale_dct_dec() copy DCT blocks from the source JPEG");
  jpeg_decompress_struct* src = t->src;
  const jpeg_component_info& info = src->comp_info[c];
  const int* dequantise = nullptr;
  // The writer gets multipliers only when both isQ[c] and unquantised_output are off; otherwise
  // the pointer stays null and no table is fetched.
  if (!plan.isQ[c] && !t->opts->unquantised_output) {
    dequantise = preprocess_quant_table(src, c);
    if (!dequantise) {
      qztrans_set_error(t, kErrPlan);
      return -1;
    }
  }
  const std::size_t across = info.width_in_blocks;
  const std::size_t down = info.height_in_blocks;
  void* memory = nullptr;
  if (!allocate(across * down, sizeof(JBLOCK), memory)) {
    qztrans_set_error(t, kErrBlockBuffer);
    return -1;
  }
  // libjpeg pads its rows to whole MCUs; the file holds the component's own
  // blocks, packed.
  auto* blocks = static_cast<std::int16_t*>(memory);
  for (std::size_t row = 0; row < down; ++row) {
    JBLOCKARRAY rows = (*src->mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(src), t->coef_arrays[c],
                                                       static_cast<JDIMENSION>(row), 1, FALSE);
    // With 5 blocks across in an array padded to 6, only 5 are copied, so the second row starts at
    // coefficient 5 * 64 = 320 and no padding block gets in.
    std::memcpy(blocks + row * across * 64, rows[0][0], across * sizeof(JBLOCK));
  }
  const dctcomp record = file_record(plan, c, static_cast<long>(across), static_cast<long>(down));
  const int rc =
      dct_write_component(file, record, info.quant_tbl_no, info.dc_tbl_no, info.ac_tbl_no, blocks, dequantise);
  // Freed before the result is tested, so success and failure both release the blocks.
  std::free(memory);
  if (rc != 0) {
    qztrans_set_error(t, kErrFile);
    return -1;
  }
  return 0;
}

}  // namespace qz

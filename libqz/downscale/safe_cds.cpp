// Whether halving the chroma of a source is safe. A source that is already
// subsampled in one direction can take the other; a 4:4:4 source is judged
// by its Cr DC values: where neighbouring blocks differ strongly, the
// picture has fine colour detail that 4:2:0 would smear.
#include <cstdint>

#include "libqz/core_log.h"
#include "libqz/downscale/plan.h"
#include "libqz/downscale/plan_rules.h"

namespace qz {
namespace {

constexpr int kCdsAlways = 2;
constexpr long kStrongDifference = 4000;  // squared DC distance from the group mean
constexpr double kDangerShare = 0.0002;   // groups per image pixel

// Dequantised DC of block `col` in row `row` of the component, truncated to
// 16 bits like the coefficients it stands for.
int dc_at(jpeg_decompress_struct* src, jvirt_barray_ptr array, JDIMENSION row, JDIMENSION col, int q) {
  JBLOCKARRAY rows = (*src->mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(src), array, row, 1, FALSE);
  return static_cast<std::int16_t>(rows[0][col][0] * q);
}

// Halves round away from zero.
long rounded_quarter(long sum) { return sum >= 0 ? (sum + 2) / 4 : -((-sum + 2) / 4); }

// 2 x 2 groups of Cr blocks whose DC values spread strongly.
long strong_cr_groups(qztrans* t) {
  jpeg_decompress_struct* src = t->src;
  const jpeg_component_info& cr = src->comp_info[2];
  const JQUANT_TBL* table = cr.quant_table ? cr.quant_table : src->quant_tbl_ptrs[cr.quant_tbl_no];
  const int q = table ? table->quantval[0] : 1;
  const long rows = static_cast<long>(cr.height_in_blocks);
  const long cols = static_cast<long>(cr.width_in_blocks);
  long count = 0;
  for (long row = 0; row < rows - 2; row += 2) {
    for (long col = 0; col < cols - 2; col += 2) {
      const auto r = static_cast<JDIMENSION>(row);
      const auto k = static_cast<JDIMENSION>(col);
      const int dc[4] = {dc_at(src, t->coef_arrays[2], r, k, q), dc_at(src, t->coef_arrays[2], r, k + 1, q),
                         dc_at(src, t->coef_arrays[2], r + 1, k, q), dc_at(src, t->coef_arrays[2], r + 1, k + 1, q)};
      const long mean = rounded_quarter(static_cast<long>(dc[0]) + dc[1] + dc[2] + dc[3]);
      long largest = 0;
      for (int v : dc) {
        const long d = v - mean;
        if (d * d > largest) largest = d * d;
      }
      if (largest > kStrongDifference) ++count;
    }
  }
  return count;
}

}  // namespace

void qztrans_safe_cds(qztrans* t, dct_ds& plan) {
  const jpeg_decompress_struct* src = t->src;
  plan.is_safe_cds = 0;
  if (src->num_components != 3) {
    qzlib_log_msg(kLogDebug, "qztrans_safe_cds() srcinfo->num_components=%ld != 3 => is_safe_cds=0",
                  static_cast<long>(src->num_components));
    return;
  }
  if (t->opts->op_cds == kCdsAlways) {
    qzlib_log_msg(kLogDebug, "qztrans_safe_cds() op_cds == CDS_ALLWAYS => is_safe_cds=1");
    plan.is_safe_cds = 1;
    return;
  }
  const double across = static_cast<int>(
      static_cast<double>(plan_rules::source_width_in_blocks(t, 0)) / plan_rules::source_width_in_blocks(t, 1) + 0.5);
  const double down = static_cast<int>(
      static_cast<double>(plan_rules::source_height_in_blocks(t, 0)) / plan_rules::source_height_in_blocks(t, 1) + 0.5);
  qzlib_log_msg(kLogDebug, "qztrans_safe_cds() downsmpF=[%f,%f]", across, down);
  if (across == 2 && down == 2) {
    qzlib_log_msg(kLogDebug, "qztrans_safe_cds() already YUV420");
    return;
  }
  if (across != 1 || down != 1) {
    qzlib_log_msg(kLogDebug, "qztrans_safe_cds() downsampled in one direction=>CDS IS SAFE");
    plan.is_safe_cds = 1;
    return;
  }
  const long strong = strong_cr_groups(t);
  const double share =
      static_cast<double>(strong) / (static_cast<double>(src->image_width) * static_cast<double>(src->image_height));
  plan.is_safe_cds = share <= kDangerShare;
  qzlib_log_msg(kLogDebug, "qztrans_safe_cds() nres=%ld norm_nres=%f %s", strong, share,
                plan.is_safe_cds ? "CDS IS SAFE" : "CDS IS DANGER");
}

}  // namespace qz

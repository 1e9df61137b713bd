/*
 * Rederives the decompressor's size fields in place from its image size and sampling factors,
 * which must therefore be set beforehand.
 */
#include "libqz/downscale/output_dimensions.h"

namespace qz {
namespace {

JDIMENSION scaled_up(JDIMENSION size, int factor, int largest) {
  // Widened before multiplying so a large side cannot overflow; 101 at factor 1 of 2 gives (101 +
  // 1) / 2 = 51.
  const long long numerator = static_cast<long long>(size) * factor;
  return static_cast<JDIMENSION>((numerator + largest - 1) / largest);
}

}  // namespace

void qz_core_output_dimensions(j_decompress_ptr cinfo) {
  // Starting at 1 keeps the later divisor above zero.
  int max_h = 1;
  int max_v = 1;
  for (int c = 0; c < cinfo->num_components; ++c) {
    if (cinfo->comp_info[c].h_samp_factor > max_h) max_h = cinfo->comp_info[c].h_samp_factor;
    if (cinfo->comp_info[c].v_samp_factor > max_v) max_v = cinfo->comp_info[c].v_samp_factor;
  }
  cinfo->max_h_samp_factor = max_h;
  cinfo->max_v_samp_factor = max_v;
  cinfo->output_width = cinfo->image_width;
  cinfo->output_height = cinfo->image_height;
  cinfo->min_DCT_scaled_size = DCTSIZE;
  // A second loop, because each size needs the final maxima.
  for (int c = 0; c < cinfo->num_components; ++c) {
    jpeg_component_info& info = cinfo->comp_info[c];
    info.DCT_scaled_size = DCTSIZE;
    info.downsampled_width = scaled_up(cinfo->image_width, info.h_samp_factor, max_h);
    info.downsampled_height = scaled_up(cinfo->image_height, info.v_samp_factor, max_v);
  }
}

}  // namespace qz

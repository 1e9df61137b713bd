#include "engine-core/thumb_decode.h"

#include <utility>

#include "engine-core/thumb_jpeg_errors.h"

namespace kestrova {
namespace {

// Real progressive files have a dozen or so scans; a file with thousands
// would only make the decoder redo the whole image that many times.
constexpr int kMaxScans = 1000;

void limit_scans(j_common_ptr cinfo) {
  if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans) {
    abandon_jpeg(cinfo);
  }
}

// Files with an Adobe marker store CMYK inverted (0 is full ink), the way
// the program that made them does; others store it as printed.
void cmyk_to_rgb(const JSAMPLE* cmyk, JDIMENSION width, bool inverted, JSAMPLE* rgb) {
  for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
    const unsigned k = inverted ? cmyk[3] : 255u - cmyk[3];
    for (int c = 0; c < 3; ++c) {
      const unsigned ink = inverted ? cmyk[c] : 255u - cmyk[c];
      rgb[c] = static_cast<JSAMPLE>((ink * k + 127) / 255);
    }
  }
}

bool pick_colour_space(jpeg_decompress_struct& cinfo, unsigned channels) {
  switch (cinfo.num_components) {
    case 1: cinfo.out_color_space = JCS_GRAYSCALE; return channels == 1;
    case 3: cinfo.out_color_space = JCS_RGB; return channels == 3;
    case 4: cinfo.out_color_space = JCS_CMYK; return channels == 3;
    default: return false;
  }
}

}  // namespace

// Only libjpeg calls and calls that return normally happen between setjmp
// and the last libjpeg call; every buffer comes from libjpeg's own pool and
// goes with jpeg_destroy_decompress.
bool decode_scaled_into(std::span<const std::uint8_t> jpeg, std::uint32_t denominator, RowResampler& resampler) {
  jpeg_decompress_struct cinfo{};
  ThumbJpegErrors errors;
  jpeg_progress_mgr progress{};
  cinfo.err = use_thumb_jpeg_errors(errors);
  if (setjmp(errors.resume) != 0) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  progress.progress_monitor = &limit_scans;
  cinfo.progress = &progress;
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || !pick_colour_space(cinfo, resampler.channels())) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  cinfo.scale_num = 1;
  cinfo.scale_denom = denominator;
  jpeg_calc_output_dimensions(&cinfo);
  if (cinfo.output_width != resampler.source_width() || cinfo.output_height != resampler.source_height()) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }

  jpeg_start_decompress(&cinfo);
  const bool cmyk = cinfo.out_color_space == JCS_CMYK;
  const auto common = reinterpret_cast<j_common_ptr>(&cinfo);
  JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(common, JPOOL_IMAGE, cinfo.output_width * cinfo.output_components, 1);
  JSAMPARRAY rgb = cmyk ? (*cinfo.mem->alloc_sarray)(common, JPOOL_IMAGE, cinfo.output_width * 3, 1) : row;
  while (cinfo.output_scanline < cinfo.output_height) {
    if (jpeg_read_scanlines(&cinfo, row, 1) != 1) break;
    if (cmyk) cmyk_to_rgb(row[0], cinfo.output_width, cinfo.saw_Adobe_marker, rgb[0]);
    resampler.push_row(rgb[0]);
  }
  jpeg_destroy_decompress(&cinfo);
  return resampler.complete();
}

std::optional<std::vector<std::uint8_t>> decode_resampled(std::span<const std::uint8_t> jpeg, const FrameInfo& frame,
                                                          const ThumbnailPlan& plan) {
  const PixelSize decoded = scaled_size(frame, plan.scale_denominator);
  const PixelSize target = preview_size(frame, plan);
  const unsigned channels = frame.components.size() == 1 ? 1 : 3;
  OrResampleError<RowResampler> resampler =
      RowResampler::create(decoded.width, decoded.height, target.width, target.height, channels);
  if (!resampler) return std::nullopt;
  if (!decode_scaled_into(jpeg, plan.scale_denominator, *resampler)) return std::nullopt;
  return std::move(*resampler).take_pixels();
}

}  // namespace kestrova

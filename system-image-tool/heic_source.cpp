/*
 * Opens a HEIF file, decodes its primary image to 8-bit RGB and hands out its Exif block and ICC
 * profile. The constructor opens the context and the image handle, which the other methods share
 * until the destructor releases them; pixels are decoded anew on each decode_rgb call. Plain 8-bit
 * pictures are copied row by row, while deeper samples and PQ or HLG pictures are widened to 16
 * bits and passed with their colour signal to to_8bit_rgb. Damaged image data is reported as
 * DamagedImage, other decoding failures as std::runtime_error. Missing or unreadable metadata
 * yields an empty vector.
 */
#include "system-image-tool/heic_source.h"

#include <libheif/heif.h>

#include <cstring>
#include <stdexcept>

#include "system-image-tool/pixel_conversion.h"

namespace kestrova {
namespace {

void check(const heif_error& error, const char* what) {
  if (error.code != heif_error_Ok) throw std::runtime_error(std::string(what) + ": " + error.message);
}

using OwnedImage = std::unique_ptr<heif_image, void (*)(heif_image*)>;

// Errors of the data itself (a tile whose stream breaks off, a decoder that
// gives up on it) and the problems libheif lets pass with a warning both
// mean a picture with blocks of garbage; a missing codec or memory does not.
OwnedImage decode(const heif_image_handle* handle, heif_chroma chroma) {
  heif_decoding_options* options = heif_decoding_options_alloc();
  if (options == nullptr) throw std::runtime_error("out of memory");
  // Rotation, mirroring and cropping stored in the file are applied by libheif, so the pixels come
  // out as the picture is meant to be seen.
  options->ignore_transformations = 0;
  // Keeps the coded depth; the reduction to 8 bits is left to to_8bit_rgb, which knows the
  // transfer curve.
  options->convert_hdr_to_8bit = 0;
  heif_image* image = nullptr;
  const heif_error decoded = heif_decode_image(handle, &image, heif_colorspace_RGB, chroma, options);
  // Freed before the first throw below, since nothing else owns the options.
  heif_decoding_options_free(options);
  // Ownership is taken before the checks so that an image is released on each way out. A null
  // image is fine, as unique_ptr then skips the deleter.
  OwnedImage owned(image, [](heif_image* i) { heif_image_release(i); });
  if (decoded.code == heif_error_Invalid_input || decoded.code == heif_error_Decoder_plugin_error)
    throw DamagedImage(std::string("the image data is damaged: ") + decoded.message);
  check(decoded, "cannot decode the image");
  // With no room for results the call returns just the number of warnings; the second call fetches
  // the first of them for the message.
  if (heif_image_get_decoding_warnings(image, 0, nullptr, 0) > 0) {
    heif_error warning{};
    heif_image_get_decoding_warnings(image, 0, &warning, 1);
    throw DamagedImage(std::string("the image data is damaged: ") + warning.message);
  }
  return owned;
}

// A borrowed view into a heif_image, valid only while that image lives. Rows start stride bytes
// apart, which can be more than the pixels take up.
struct Plane {
  const std::uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
};

Plane interleaved_plane(const heif_image* image, int bytes_per_pixel) {
  Plane p;
  p.width = heif_image_get_width(image, heif_channel_interleaved);
  p.height = heif_image_get_height(image, heif_channel_interleaved);
  p.data = heif_image_get_plane_readonly(image, heif_channel_interleaved, &p.stride);
  // A stride too short for a row would make the copy loops read past it: at 6 bytes per pixel, a
  // width of 100 needs at least 600.
  if (p.data == nullptr || p.width <= 0 || p.height <= 0 || p.stride < p.width * bytes_per_pixel)
    throw std::runtime_error("the decoder gave no RGB image");
  return p;
}

// Whatever is not PQ or HLG counts as SDR, an unspecified curve included.
Transfer transfer_of(heif_transfer_characteristics transfer) {
  if (transfer == heif_transfer_characteristic_ITU_R_BT_2100_0_PQ) return Transfer::pq;
  if (transfer == heif_transfer_characteristic_ITU_R_BT_2100_0_HLG) return Transfer::hlg;
  return Transfer::sdr;
}

// The colour property wins; without one, what the decoder read from the
// stream.
heif_color_profile_nclx* nclx_of(const heif_image_handle* handle, const heif_image* image) {
  heif_color_profile_nclx* nclx = nullptr;
  if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code == heif_error_Ok && nclx != nullptr) return nclx;
  if (image != nullptr && heif_image_get_nclx_color_profile(image, &nclx).code == heif_error_Ok) return nclx;
  return nullptr;
}

// PQ and HLG pictures are BT.2020 unless the file names other primaries.
ColourSignal colour_signal(const heif_image_handle* handle, const heif_image* image) {
  ColourSignal signal;
  heif_color_profile_nclx* nclx = nclx_of(handle, image);
  if (nclx == nullptr) return signal;
  signal.transfer = transfer_of(nclx->transfer_characteristics);
  // A chromaticity whose y is 0 has no finite XYZ colour, so incomplete primaries are ignored and
  // the defaults of ColourSignal stay.
  if (nclx->color_primaries != heif_color_primaries_unspecified && nclx->color_primary_red_y > 0 &&
      nclx->color_primary_green_y > 0 && nclx->color_primary_blue_y > 0 && nclx->color_primary_white_y > 0)
    signal.primaries = {nclx->color_primary_red_x,   nclx->color_primary_red_y,   nclx->color_primary_green_x,
                        nclx->color_primary_green_y, nclx->color_primary_blue_x,  nclx->color_primary_blue_y,
                        nclx->color_primary_white_x, nclx->color_primary_white_y};
  // The numbers have been copied into signal by now, so nothing points into the profile any more.
  heif_nclx_color_profile_free(nclx);
  return signal;
}

// The brightest light the picture holds: its own measure (clli) first, then
// the mastering display's peak (mdcv); else 1000 nits, the usual grade.
double peak_nits(const heif_image* image) {
  if (heif_image_has_content_light_level(image)) {
    heif_content_light_level level{};
    heif_image_get_content_light_level(image, &level);
    // Zero means the level is not known and falls through. A file with a level of 0 and a
    // mastering peak of 4000 gives 4000.
    if (level.max_content_light_level > 0) return level.max_content_light_level;
  }
  if (heif_image_has_mastering_display_colour_volume(image)) {
    heif_mastering_display_colour_volume coded{};
    heif_decoded_mastering_display_colour_volume volume{};
    heif_image_get_mastering_display_colour_volume(image, &coded);
    if (heif_mastering_display_colour_volume_decode(&coded, &volume).code == heif_error_Ok &&
        volume.max_display_mastering_luminance > 0)
      return volume.max_display_mastering_luminance;
  }
  return 1000.0;
}

}  // namespace

HeicSource::HeicSource(const std::string& path) {
  context_ = heif_context_alloc();
  if (context_ == nullptr) throw std::runtime_error("out of memory");
  // The destructor does not run for an object whose constructor throws, so the context has to be
  // freed here. The handle needs no release, because getting it is the last step that can fail.
  try {
    check(heif_context_read_from_file(context_, path.c_str(), nullptr), "cannot read the file");
    check(heif_context_get_primary_image_handle(context_, &handle_), "no primary image");
  } catch (...) {
    heif_context_free(context_);
    throw;
  }
}

HeicSource::~HeicSource() {
  heif_image_handle_release(handle_);
  heif_context_free(context_);
}

// These come from the handle and need no decoding; decode_rgb takes its size from the decoded
// plane instead.
std::uint32_t HeicSource::width() const { return static_cast<std::uint32_t>(heif_image_handle_get_width(handle_)); }
std::uint32_t HeicSource::height() const { return static_cast<std::uint32_t>(heif_image_handle_get_height(handle_)); }

RgbImage HeicSource::decode_rgb() const {
  // Above 8 bits libheif gives each sample in 16 bits at its coded depth.
  const bool wide = heif_image_handle_get_luma_bits_per_pixel(handle_) > 8;
  // Both layouts interleave red, green and blue; the wide one uses two bytes per sample, low byte
  // first, hence 6 bytes per pixel below instead of 3.
  const OwnedImage image = decode(handle_, wide ? heif_chroma_interleaved_RRGGBB_LE : heif_chroma_interleaved_RGB);
  ColourSignal signal = colour_signal(handle_, image.get());
  signal.peak_nits = peak_nits(image.get());
  const Plane plane = interleaved_plane(image.get(), wide ? 6 : 3);
  // Counts samples, not bytes: 12000 for a width of 4000. Only in the 8-bit layout are the two the
  // same.
  const std::size_t row = std::size_t(plane.width) * 3;

  // These pixels are already in their final form, so they are copied unconverted, row by row to
  // leave out the padding at the end of each stride.
  if (!wide && signal.transfer == Transfer::sdr) {
    RgbImage rgb{std::uint32_t(plane.width), std::uint32_t(plane.height), {}};
    rgb.pixels.resize(row * std::size_t(plane.height));
    for (int y = 0; y < plane.height; ++y)
      std::memcpy(rgb.pixels.data() + row * std::size_t(y), plane.data + std::size_t(plane.stride) * std::size_t(y),
                  row);
    return rgb;
  }

  RgbSamples samples;
  samples.width = std::uint32_t(plane.width);
  samples.height = std::uint32_t(plane.height);
  samples.bit_depth = wide ? heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved) : 8;
  // to_8bit_rgb is given only depths from 8 to 16; a failed query, which is negative, also ends
  // here.
  if (samples.bit_depth < 8 || samples.bit_depth > 16) throw std::runtime_error("the decoder gave an odd bit depth");
  samples.values.resize(row * std::size_t(plane.height));
  for (int y = 0; y < plane.height; ++y) {
    const std::uint8_t* in = plane.data + std::size_t(plane.stride) * std::size_t(y);
    std::uint16_t* out = samples.values.data() + row * std::size_t(y);
    // Joins the bytes by value, so the result does not depend on the machine's byte order. A full
    // 10-bit sample arrives as 0xFF, 0x03 and becomes 0x3FF, or 1023.
    for (std::size_t i = 0; i < row; ++i) out[i] = wide ? std::uint16_t(in[2 * i] | in[2 * i + 1] << 8) : in[i];
  }
  return to_8bit_rgb(samples, signal);
}

// Takes the first Exif block if there are several. The bytes are returned as stored, with the
// four-byte offset to the TIFF header that HEIF puts in front.
std::vector<std::uint8_t> HeicSource::exif() const {
  heif_item_id id = 0;
  if (heif_image_handle_get_list_of_metadata_block_IDs(handle_, "Exif", &id, 1) < 1) return {};
  std::vector<std::uint8_t> data(heif_image_handle_get_metadata_size(handle_, id));
  if (data.empty() || heif_image_handle_get_metadata(handle_, id, data.data()).code != heif_error_Ok) return {};
  return data;
}

std::vector<std::uint8_t> HeicSource::icc_profile() const {
  // For PQ and HLG the pixels go through to_8bit_rgb, so an embedded profile would no longer
  // describe them. No image is decoded here, so the curve comes from the colour property alone.
  if (colour_signal(handle_, nullptr).transfer != Transfer::sdr) return {};
  const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle_);
  // Only these two types carry ICC bytes; a picture described by nclx values has no profile to
  // return.
  if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC) return {};
  std::vector<std::uint8_t> profile(heif_image_handle_get_raw_color_profile_size(handle_));
  if (profile.empty() || heif_image_handle_get_raw_color_profile(handle_, profile.data()).code != heif_error_Ok)
    return {};
  return profile;
}

}  // namespace kestrova

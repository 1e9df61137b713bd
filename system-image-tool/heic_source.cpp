#include "system-image-tool/heic_source.h"

#include <libheif/heif.h>

#include <cstring>
#include <stdexcept>

namespace kestrova {
namespace {

void check(const heif_error& error, const char* what) {
  if (error.code != heif_error_Ok) throw std::runtime_error(std::string(what) + ": " + error.message);
}

}  // namespace

HeicSource::HeicSource(const std::string& path) {
  context_ = heif_context_alloc();
  if (context_ == nullptr) throw std::runtime_error("out of memory");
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

std::uint32_t HeicSource::width() const { return static_cast<std::uint32_t>(heif_image_handle_get_width(handle_)); }
std::uint32_t HeicSource::height() const { return static_cast<std::uint32_t>(heif_image_handle_get_height(handle_)); }

RgbImage HeicSource::decode_rgb() const {
  heif_decoding_options* options = heif_decoding_options_alloc();
  if (options == nullptr) throw std::runtime_error("out of memory");
  options->ignore_transformations = 0;
  options->convert_hdr_to_8bit = 1;
  heif_image* image = nullptr;
  const heif_error decoded = heif_decode_image(handle_, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, options);
  heif_decoding_options_free(options);
  check(decoded, "cannot decode the image");
  std::unique_ptr<heif_image, void (*)(heif_image*)> owned(image, [](heif_image* i) { heif_image_release(i); });

  const int width = heif_image_get_width(image, heif_channel_interleaved);
  const int height = heif_image_get_height(image, heif_channel_interleaved);
  int stride = 0;
  const std::uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
  if (plane == nullptr || width <= 0 || height <= 0 || stride < width * 3)
    throw std::runtime_error("the decoder gave no RGB image");
  RgbImage rgb{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
  const std::size_t row = static_cast<std::size_t>(width) * 3;
  rgb.pixels.resize(row * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y)
    std::memcpy(rgb.pixels.data() + row * static_cast<std::size_t>(y), plane + static_cast<std::size_t>(stride) * y, row);
  return rgb;
}

std::vector<std::uint8_t> HeicSource::exif() const {
  heif_item_id id = 0;
  if (heif_image_handle_get_list_of_metadata_block_IDs(handle_, "Exif", &id, 1) < 1) return {};
  std::vector<std::uint8_t> data(heif_image_handle_get_metadata_size(handle_, id));
  if (data.empty() || heif_image_handle_get_metadata(handle_, id, data.data()).code != heif_error_Ok) return {};
  return data;
}

std::vector<std::uint8_t> HeicSource::icc_profile() const {
  const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle_);
  if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC) return {};
  std::vector<std::uint8_t> profile(heif_image_handle_get_raw_color_profile_size(handle_));
  if (profile.empty() || heif_image_handle_get_raw_color_profile(handle_, profile.data()).code != heif_error_Ok)
    return {};
  return profile;
}

}  // namespace kestrova

/*
 * Builds 8x8 reference pictures that differ only in their POC and all point at one sample buffer
 * inside the factory, which therefore has to outlive them.
 */
#include "hevc/tests/picture_fixtures.h"

namespace hevc_test {

PictureFactory::PictureFactory(CallbackLog& log)
    : memory_(log.callbacks().ctx, {log.callbacks().mem_alloc, log.callbacks().mem_free}) {
  sps_.log2_max_poc_lsb = 8;
  planes_.width = 8;
  planes_.height = 8;
  planes_.chroma_format = 1;
  planes_.luma_bytes = planes_.chroma_bytes = 1;
  planes_.luma_bit_depth = planes_.chroma_bit_depth = 8;
  planes_.plane[0] = samples_;
  // 64 luma bytes come first, then 16 for each 4x4 chroma plane, which fills the 96 bytes exactly.
  planes_.plane[1] = samples_ + 64;
  planes_.plane[2] = samples_ + 80;
  planes_.stride[0] = 8;
  planes_.stride[1] = planes_.stride[2] = 4;
}

wqkhevc::SharedPicture PictureFactory::make(int32_t poc) {
  // The planes are shared by every picture and never freed.
  std::shared_ptr<tz7_Picture const> planes(&planes_, [](const tz7_Picture*) {});
  wqkhevc::SharedPicture picture = wqkhevc::makeReferencePicture(memory_, std::move(planes), vps_, sps_, pps_);
  picture->info().poc = poc;
  picture->info().output_flag = 1;
  return picture;
}

}  // namespace hevc_test

// The coefficient header and component records that the transcoder stages and
// the quality search share. They describe one image in the DCT domain: its
// size, colour space and, per component, its size, sampling, tables and
// coefficient blocks.
#pragma once

#include <cstdint>

namespace qz {

inline constexpr int kMaxComponents = 4;

struct dctcomp {
  int height_in_blocks = 0;
  int width_in_blocks = 0;
  int height = 0;  // in pixels
  int width = 0;
  int quant_tbl_no = 0;
  // Blocks of 64 coefficients in libjpeg's order, block rows top to bottom.
  std::int16_t* dequantized = nullptr;  // coefficients times their table entries
  std::int16_t* coefs = nullptr;        // as stored in the file
  int dc_tbl_no = 0;
  int ac_tbl_no = 0;
  int h_samp_factor = 1;
  int v_samp_factor = 1;
};

struct dcthdr {
  int image_width = 0;
  int image_height = 0;
  int color_space = 0;  // libjpeg's J_COLOR_SPACE value
  int num_components = 0;
  struct {
    int width = 0;  // in pixels
    int height = 0;
  } comp[kMaxComponents];
};

}  // namespace qz

// The colour description of the decoded picture (an nclx colour property,
// or the stream's own VUI when the file has none) and the conversion that
// turns the planes of any luma/chroma matrix that is a plain weighting of
// R', G' and B' into full-range BT.601, which is what JPEG readers assume.
#pragma once

#include <cstdint>

namespace xh {

// Where the picture's colour description came from.
enum class ColourSource : std::uint8_t { none = 0, nclx = 1, vui = 2 };

// Code points as ITU-T H.273 numbers them; 2 is "unspecified".
struct ColourDescription {
  ColourSource source = ColourSource::none;
  std::uint16_t primaries = 2;
  std::uint16_t transfer = 2;
  std::uint16_t matrix = 2;
  bool full_range = false;
};

// Matrices JPEG readers already decode right: BT.601 (5, 6), and
// unspecified (2), which readers take as BT.601 too.
bool matrix_is_bt601(std::uint16_t matrix);

// Matrices the planes can be converted from exactly: weighted sums of
// R', G' and B' with published luma weights (BT.709, FCC, SMPTE 240M,
// BT.2020 non-constant luminance). Identity, YCgCo, constant-luminance and
// ICtCp coding are not.
bool matrix_convertible(std::uint16_t matrix);

// Rewrites 8-bit planes coded with `matrix` (convertible, not BT.601) in
// `full_range` or video range as full-range BT.601, in place. Luma needs
// the chroma at every luma position: it is interpolated as JPEG readers
// upsample it (3/4 nearest, 1/4 next, centred siting), so that a reader's
// RGB matches the source's. Sizes are the canvas's, all even; chroma planes
// are width / 2 wide, height / 2 rows for 4:2:0 (format 1) or height rows
// for 4:2:2 (format 2), chroma_stride bytes apart.
void convert_to_full_range_bt601(std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr, std::int32_t width,
                                 std::int32_t height, std::int32_t luma_stride, std::int32_t chroma_stride, int format,
                                 std::uint16_t matrix, bool full_range);

}  // namespace xh

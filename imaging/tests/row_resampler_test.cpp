/*
 * Drives RowResampler as a streaming caller would: push_all creates it, feeds the source rows from
 * top to bottom, then takes the finished pixels. The results are held against resize_plane run on
 * each channel separately, against the source itself when the size is unchanged, and against fixed
 * error texts for shapes that create must refuse.
 */
#include "imaging/row_resampler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "imaging/resize.h"
#include "imaging/tests/test_images.h"

namespace kestrova {
namespace {

using namespace test_images;

OrResampleError<Bytes> push_all(const Bytes& src, std::uint32_t sw, std::uint32_t sh, unsigned channels,
                                std::uint32_t dw, std::uint32_t dh) {
  auto resampler = RowResampler::create(sw, sh, dw, dh, channels);
  if (!resampler) return ResampleError{resampler.error()};
  for (std::uint32_t y = 0; y < sh; ++y) {
    // EXPECT is used because gtest's ASSERT macros need a function returning void. Checking before
    // every push means completion may come only with the last source row, even when 200 rows
    // shrink to 9.
    EXPECT_FALSE(resampler->complete()) << "complete before row " << y << " of " << sh;
    resampler->push_row(src.data() + std::size_t{y} * sw * channels);
  }
  EXPECT_TRUE(resampler->complete());
  EXPECT_EQ(resampler->width(), dw);
  EXPECT_EQ(resampler->height(), dh);
  return std::move(*resampler).take_pixels();
}

// Starts at the channel's own offset and steps a whole pixel: channel 1 of 3 takes bytes 1, 4, 7
// and so on.
Bytes channel_of(const Bytes& interleaved, unsigned channels, unsigned c) {
  Bytes out;
  for (std::size_t i = c; i < interleaved.size(); i += channels) out.push_back(interleaved[i]);
  return out;
}

// Rows arrive one at a time through a ring a few rows high; the result must
// not depend on that, nor may channels mix.
TEST(RowResampler, EachChannelComesOutAsAPlaneResizeWould) {
  struct Case {
    std::uint32_t sw, sh, dw, dh;
    unsigned channels;
  };
  // Covers shrinking, enlarging, narrower but taller at once (300x7 to 30x70), an unchanged width
  // with fewer rows, and a single channel.
  for (const Case& c : {Case{57, 43, 20, 15, 3}, Case{20, 15, 57, 43, 3}, Case{300, 7, 30, 70, 2},
                        Case{33, 200, 33, 9, 4}, Case{64, 64, 17, 17, 1}}) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh << " channels "
                                    << c.channels);
    const Bytes src = noise(std::size_t{c.sw} * c.sh * c.channels, c.sw + c.dh);
    const auto out = push_all(src, c.sw, c.sh, c.channels, c.dw, c.dh);
    ASSERT_TRUE(out) << out.error();
    for (unsigned ch = 0; ch < c.channels; ++ch) {
      const auto plane = resize_plane(channel_of(src, c.channels, ch), c.sw, c.sh, c.dw, c.dh);
      ASSERT_TRUE(plane) << plane.error();
      EXPECT_EQ(channel_of(*out, c.channels, ch), *plane) << "channel " << ch;
    }
  }
}

TEST(RowResampler, SameSizeIsAnExactCopy) {
  const Bytes src = noise(41 * 23 * 3, 11);
  const auto out = push_all(src, 41, 23, 3, 41, 23);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, src);
}

TEST(RowResampler, RefusesImpossibleShapes) {
  EXPECT_EQ(RowResampler::create(0, 5, 5, 5, 3).error(), "Image width and height must not be zero");
  EXPECT_EQ(RowResampler::create(5, 5, 5, 0, 3).error(), "Image width and height must not be zero");
  EXPECT_EQ(RowResampler::create(5, 5, 5, 5, 0).error(), "Only 1 to 4 channels can be resized");
  EXPECT_EQ(RowResampler::create(5, 5, 5, 5, 5).error(), "Only 1 to 4 channels can be resized");
  // This output would take about 2^66 bytes, more than a 64-bit size can hold, so a size check
  // that let the product wrap could miss it.
  EXPECT_EQ(RowResampler::create(5, 5, 0xFFFFFFFF, 0xFFFFFFFF, 4).error(), "Image is too large to resize");
}

}  // namespace
}  // namespace kestrova

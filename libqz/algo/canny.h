// Canny edge detection of an 8-bit plane in place, with the results of
// OpenCV's cv::Canny (3x3 Sobel with replicated borders, L2 gradient,
// non-maximum suppression, hysteresis), computed row by row so that it
// needs no memory of the plane's size besides the plane itself: OpenCV's
// own keeps two 16-bit gradient planes and a map, five bytes a pixel.
#pragma once

#include <cstdint>

namespace Algo {

// Replaces every sample of the plane (width x height, rows width bytes
// apart) by 255 on an edge and 0 elsewhere. lowThreshold and highThreshold
// are gradient magnitudes, as cv::Canny takes them. Throws std::bad_alloc
// when memory for its rows or the edge stack runs out, or the plane has
// 2^32 samples or more.
void cannyInPlace(std::uint8_t* plane, int width, int height, double lowThreshold, double highThreshold);

}  // namespace Algo

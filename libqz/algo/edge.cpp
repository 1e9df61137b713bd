#include "libqz/algo/edge.h"

#include <new>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "libqz/algo/canny.h"
#include "libqz/core_log.h"

namespace Algo {

int Edge::calc(Picture& picture) const {
  const PlaneSize& plane = picture.lumaPlane();
  Context& context = picture.context<Context>();
  context.map.reset();
  context.width = context.height = 0;
  if (plane.width <= 0 || plane.height <= 0 || !picture.luma()) return 1;
  const std::size_t bytes = static_cast<std::size_t>(plane.width) * plane.height;
  context.map.reset(static_cast<std::uint8_t*>(std::malloc(bytes)));
  if (!context.map) {
    qz::qzlib_log_msg(qz::kLogError, "edgeM - malloc fail\n");
    throw std::bad_alloc();
  }
  canny(picture.luma(), plane.width, plane.height, context.map.get());
  context.width = plane.width;
  context.height = plane.height;
  return 1;
}

void Edge::canny(const std::uint8_t* plane, int width, int height, std::uint8_t* edgeMap) {
  // OpenCV reports its own allocation failures as cv::Exception; the core's
  // callers expect the standard out-of-memory exception.
  try {
    const cv::Mat source(height, width, CV_8UC1, const_cast<std::uint8_t*>(plane), static_cast<std::size_t>(width));
    cv::Mat blurred(height, width, CV_8UC1, edgeMap, static_cast<std::size_t>(width));
    cv::blur(source, blurred, cv::Size(3, 3), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
  } catch (const cv::Exception& e) {
    if (e.code == cv::Error::StsNoMem) throw std::bad_alloc();
    throw;
  }
  // cv::Canny would hold a state map and an edge stack beside the two planes,
  // up to several bytes a pixel at the peak of the search; this one gives
  // its results in place.
  cannyInPlace(edgeMap, width, height, low_edge_thresh, high_edge_thresh);
}

}  // namespace Algo

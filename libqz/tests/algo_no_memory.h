// Makes every OpenCV matrix allocation fail, the way OpenCV's own allocator
// fails when memory runs out, for as long as the object lives.
#pragma once

#include <opencv2/core.hpp>

namespace Algo::testing {

class OpenCvOutOfMemory : public cv::MatAllocator {
 public:
  OpenCvOutOfMemory() : previous_(cv::Mat::getDefaultAllocator()) { cv::Mat::setDefaultAllocator(this); }
  ~OpenCvOutOfMemory() override { cv::Mat::setDefaultAllocator(previous_); }
  OpenCvOutOfMemory(const OpenCvOutOfMemory&) = delete;
  OpenCvOutOfMemory& operator=(const OpenCvOutOfMemory&) = delete;

  cv::UMatData* allocate(int, const int*, int, void*, size_t*, cv::AccessFlag, cv::UMatUsageFlags) const override {
    CV_Error(cv::Error::StsNoMem, "no memory");
  }
  bool allocate(cv::UMatData*, cv::AccessFlag, cv::UMatUsageFlags) const override { return false; }
  void deallocate(cv::UMatData*) const override {}

 private:
  cv::MatAllocator* previous_;
};

}  // namespace Algo::testing

// The services the decoder core gives the rest of the decoder: pictures,
// memory, output and notices, the parameter sets, and the sticky status that
// stops it for good.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "hevc/memory/allocators.h"
#include "hevc/runtime/task_manager.h"
#include "hevc/syntax/parameter_set_store.h"
#include "hevc_dec.h"

namespace wqkhevc {

class HevcProcess {
 public:
  HevcProcess(tz7::Tz7MT& tasks, PictureAllocator& pictures, SampleAllocator& samples)
      : parameterSets_(samples.memory()), tasks_(tasks), pictures_(pictures), samples_(samples) {}
  HevcProcess(const HevcProcess&) = delete;
  HevcProcess& operator=(const HevcProcess&) = delete;
  virtual ~HevcProcess() = default;

  // MemoryException when the picture callback has no picture to give.
  virtual tz7_Picture* allocPicture(uint16_t width, uint16_t height, uint8_t lumaBytes, uint8_t chromaBytes,
                                    uint8_t lumaBitDepth, uint8_t chromaBitDepth, int32_t chromaFormat) = 0;
  virtual void freePicture(const tz7_Picture* picture) = 0;
  // Keeps the picture until the user releases it and hands it out.
  virtual void outputPicture(std::shared_ptr<tz7_Picture const> picture, const tz7_RecPictureInfo& info) = 0;
  virtual void notify(hevc_error_t code, const char* text) = 0;
  virtual void* allocMemory(uint32_t flags, size_t size) = 0;
  virtual void freeMemory(void* block) = 0;

  hevc_error_t stickyStatus() const { return sticky_.load(); }
  // The first code set stays.
  void setStickyStatus(hevc_error_t code) {
    hevc_error_t none = HEVC_OK;
    sticky_.compare_exchange_strong(none, code);
  }

 protected:
  ParameterSetStore parameterSets_;
  tz7::Tz7MT& tasks_;
  PictureAllocator& pictures_;
  SampleAllocator& samples_;

 private:
  std::atomic<hevc_error_t> sticky_{HEVC_OK};
};

}  // namespace wqkhevc

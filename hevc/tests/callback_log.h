// A callback record over the default callbacks that counts what the decoder
// takes and gives back, can make the Nth allocation fail, and records what
// the decoder reports.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "hevc_dec.h"

namespace hevc_test {

struct Notice {
  hevc_error_t code;
  std::string text;
};

// One SEI message of a reported unit, copied while its list was valid.
struct SentSei {
  size_t unit;  // index into sentSamples()
  uint32_t type;
  uint8_t flags;
  std::vector<uint8_t> payload;
};

class CallbackLog {
 public:
  CallbackLog();

  // The record to open a decoder with: counting allocations, recording output.
  HevcDecCallbacks callbacks() const;

  // Makes the nth allocation the decoder asks for (memory, picture or
  // sample) fail; 0 fails none.
  void failAllocation(long nth) { failAt_ = nth; }
  long allocations() const { return allocations_; }
  // Blocks the decoder (or the caller through makeSample) holds right now.
  long liveBlocks() const { return live_; }
  // Flags of every memory request.
  std::vector<uint32_t> memoryFlags();

  // An input sample as a caller makes it; it counts as live until freed.
  tz7_MediaSample* makeSample(const std::vector<uint8_t>& bytes);

  std::vector<Notice> notices();
  int32_t queuedEvents() const { return queuedEvents_; }
  // The records of SEI units point into a list that lives only during the
  // callback: read their messages from sentSei().
  std::vector<std::pair<const tz7_MediaSample*, tz7_NalInfo>> sentSamples();
  std::vector<SentSei> sentSei();
  std::vector<const tz7_Picture*> outputPictures();
  // The information each output picture came with, in output order.
  std::vector<tz7_RecPictureInfo> outputInfo();

 private:
  static void* memAlloc(void* ctx, uint32_t flags, size_t size);
  static int32_t memFree(void* ctx, void* block);
  static tz7_Picture* pictureAlloc(void* ctx, uint16_t, uint16_t, uint8_t, uint8_t, uint8_t, uint8_t, int32_t, int32_t);
  static int32_t pictureFree(void* ctx, tz7_Picture* picture);
  static tz7_MediaSample* sampleAlloc(void* ctx, size_t capacity);
  static int32_t sampleGrow(void* ctx, size_t capacity, tz7_MediaSample* sample);
  static int32_t sampleFree(void* ctx, tz7_MediaSample* sample);
  static int32_t pictureOutput(void* ctx, const tz7_Picture* picture, tz7_RecPictureInfo info);
  static int32_t sampleSent(void* ctx, const tz7_MediaSample* sample, tz7_NalInfo info);
  static int32_t notify(void* ctx, tz7_Notification notification);

  bool allocationFails();

  std::atomic<long> failAt_{0};
  std::atomic<long> allocations_{0};
  std::atomic<long> live_{0};
  std::atomic<int32_t> queuedEvents_{0};
  std::mutex mutex_;
  std::vector<uint32_t> memoryFlags_;
  std::vector<Notice> notices_;
  std::vector<std::pair<const tz7_MediaSample*, tz7_NalInfo>> sent_;
  std::vector<SentSei> sentSei_;
  std::vector<const tz7_Picture*> output_;
  std::vector<tz7_RecPictureInfo> outputInfo_;
};

// Settings with the defaults, checked, then worker threads off (threads 0)
// or the given number of them.
HevcDecSettings settingsWithThreads(int threads);

// NAL units: the two-byte header of `type`, then `payload`.
std::vector<uint8_t> nalUnit(uint8_t type, std::vector<uint8_t> payload = {0x80});

}  // namespace hevc_test

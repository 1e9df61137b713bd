/*
 * Wraps the default callbacks so that tests can watch what a decoder allocates, frees and reports.
 * The static callbacks find their log through ctx. Requests for memory, including sample growth,
 * are numbered before they reach the defaults, and one chosen number can be made to fail;
 * successful allocations raise a live count that frees lower. Counters are atomic, while the lists
 * share one mutex and are handed out as copies made under it.
 */
#include "hevc/tests/callback_log.h"

#include <algorithm>
#include <cstring>

#include "hevc/memory/default_callbacks.h"

namespace hevc_test {

using namespace wqkhevc;

namespace {

CallbackLog& logOf(void* ctx) { return *static_cast<CallbackLog*>(ctx); }

}  // namespace

CallbackLog::CallbackLog() = default;

HevcDecCallbacks CallbackLog::callbacks() const {
  HevcDecCallbacks c{};
  c.mem_alloc = &memAlloc;
  c.mem_free = &memFree;
  c.picture_alloc = &pictureAlloc;
  c.picture_free = &pictureFree;
  c.sample_alloc = &sampleAlloc;
  c.sample_grow = &sampleGrow;
  c.sample_free = &sampleFree;
  c.picture_output = &pictureOutput;
  c.sample_sent = &sampleSent;
  c.notify = &notify;
  // The callbacks modify the log through this pointer although callbacks() is const. The log must
  // outlive any decoder opened with the record.
  c.ctx = const_cast<CallbackLog*>(this);
  return c;
}

bool CallbackLog::allocationFails() {
  // The atomic increment gives each request its own number, from 1, even across threads. With
  // failAt_ at 3 the third request fails and the fourth goes through.
  const long n = ++allocations_;
  return n == failAt_;
}

void* CallbackLog::memAlloc(void* ctx, uint32_t flags, size_t size) {
  CallbackLog& log = logOf(ctx);
  {
    // The lock covers only the list, not the allocation. Flags are recorded even for a request
    // that is then made to fail.
    std::lock_guard guard(log.mutex_);
    log.memoryFlags_.push_back(flags);
  }
  if (log.allocationFails()) return nullptr;
  void* block = defaultMemAlloc(nullptr, flags, size);
  if (block != nullptr) ++log.live_;
  return block;
}

int32_t CallbackLog::memFree(void* ctx, void* block) {
  if (block != nullptr) --logOf(ctx).live_;
  return defaultMemFree(nullptr, block);
}

tz7_Picture* CallbackLog::pictureAlloc(void* ctx, uint16_t w, uint16_t h, uint8_t lb, uint8_t cb, uint8_t lbits,
                                       uint8_t cbits, int32_t format, int32_t value) {
  CallbackLog& log = logOf(ctx);
  if (log.allocationFails()) return nullptr;
  tz7_Picture* picture = defaultPictureAlloc(nullptr, w, h, lb, cb, lbits, cbits, format, value);
  if (picture != nullptr) ++log.live_;
  return picture;
}

int32_t CallbackLog::pictureFree(void* ctx, tz7_Picture* picture) {
  if (picture != nullptr) --logOf(ctx).live_;
  return defaultPictureFree(nullptr, picture);
}

tz7_MediaSample* CallbackLog::sampleAlloc(void* ctx, size_t capacity) {
  CallbackLog& log = logOf(ctx);
  if (log.allocationFails()) return nullptr;
  tz7_MediaSample* sample = defaultSampleAlloc(nullptr, capacity);
  if (sample != nullptr) ++log.live_;
  return sample;
}

int32_t CallbackLog::sampleGrow(void* ctx, size_t capacity, tz7_MediaSample* sample) {
  // Growth takes a number like an allocation, but the sample is already counted as live, so live_
  // stays as it is.
  if (logOf(ctx).allocationFails()) return HEVC_ERR_MEMORY;
  return defaultSampleGrow(nullptr, capacity, sample);
}

int32_t CallbackLog::sampleFree(void* ctx, tz7_MediaSample* sample) {
  if (sample != nullptr) --logOf(ctx).live_;
  return defaultSampleFree(nullptr, sample);
}

int32_t CallbackLog::pictureOutput(void* ctx, const tz7_Picture* picture, tz7_RecPictureInfo info) {
  CallbackLog& log = logOf(ctx);
  std::lock_guard guard(log.mutex_);
  log.output_.push_back(picture);
  log.outputInfo_.push_back(info);
  return 0;
}

int32_t CallbackLog::sampleSent(void* ctx, const tz7_MediaSample* sample, tz7_NalInfo info) {
  CallbackLog& log = logOf(ctx);
  std::lock_guard guard(log.mutex_);
  // Types 39 and 40 are the prefix and suffix SEI units of H.265.
  const bool sei = info.nal_unit_type == 39 || info.nal_unit_type == 40;
  if (sei && info.parsed_valid) {
    for (const tz7_SeiListNode* node = info.parsed.sei; node != nullptr; node = node->next) {
      const auto* bytes = static_cast<const uint8_t*>(node->payload);
      // The unit itself is appended after this loop, so the current size of sent_ is the index it
      // will get.
      log.sentSei_.push_back({log.sent_.size(), node->payload_type, node->flags,
                              std::vector<uint8_t>(bytes, bytes + node->payload_size)});
    }
  }
  log.sent_.emplace_back(sample, info);
  return 0;
}

int32_t CallbackLog::notify(void* ctx, tz7_Notification n) {
  CallbackLog& log = logOf(ctx);
  // Events are only counted, without the lock; the message member of the union is read once they
  // are ruled out.
  if (n.kind == TZ7_NOTIFY_EVENT) {
    ++log.queuedEvents_;
    return 0;
  }
  std::lock_guard guard(log.mutex_);
  log.notices_.push_back(Notice{n.u.message.code, n.u.message.text});
  return 0;
}

tz7_MediaSample* CallbackLog::makeSample(const std::vector<uint8_t>& bytes) {
  tz7_MediaSample* sample = defaultSampleAlloc(nullptr, bytes.size());
  if (!bytes.empty()) std::memcpy(sample->data, bytes.data(), bytes.size());
  sample->size = bytes.size();
  // Raised here because sampleFree() lowers it later. The allocation skips allocationFails(), so
  // it does not shift the numbering failAllocation() relies on.
  ++live_;
  return sample;
}

std::vector<uint32_t> CallbackLog::memoryFlags() {
  std::lock_guard guard(mutex_);
  return memoryFlags_;
}

std::vector<Notice> CallbackLog::notices() {
  std::lock_guard guard(mutex_);
  return notices_;
}

std::vector<std::pair<const tz7_MediaSample*, tz7_NalInfo>> CallbackLog::sentSamples() {
  std::lock_guard guard(mutex_);
  return sent_;
}

std::vector<SentSei> CallbackLog::sentSei() {
  std::lock_guard guard(mutex_);
  return sentSei_;
}

std::vector<const tz7_Picture*> CallbackLog::outputPictures() {
  std::lock_guard guard(mutex_);
  return output_;
}

std::vector<tz7_RecPictureInfo> CallbackLog::outputInfo() {
  std::lock_guard guard(mutex_);
  return outputInfo_;
}

// The thread choice is written after the defaults and the check, so neither can alter it. The
// count is stored in 8 bits, so threads should stay within 0 to 255.
HevcDecSettings settingsWithThreads(int threads) {
  HevcDecSettings s{};
  s.size = HEVC_DEC_SETTINGS_SIZE;
  hevc_dec_settings_default(&s);
  hevc_dec_settings_check(&s);
  s.mt.disable = threads == 0;
  s.mt.group[0].num_threads = static_cast<uint8_t>(threads);
  return s;
}

std::vector<uint8_t> nalUnit(uint8_t type, std::vector<uint8_t> payload) {
  std::vector<uint8_t> bytes(2 + payload.size());
  // The type sits above the lowest bit, so 39 gives 0x4e. The payload follows as given, with no
  // emulation prevention added.
  bytes[0] = static_cast<uint8_t>(type << 1);
  bytes[1] = 0x01;  // layer 0, TemporalId 0
  std::copy(payload.begin(), payload.end(), bytes.begin() + 2);
  return bytes;
}

}  // namespace hevc_test

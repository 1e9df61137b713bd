// Any bytes as an HEVC byte stream through the decoder's NAL dispatch and
// picture lifecycle, with the settings the first byte picks: every SEI
// message parsed or only the timing ones, headers only, pictures checked
// against their hash, pictures without a leading I slice or with undecodable
// leading pictures decoded, deferred decoding (bits 0 to 2); the ring size
// (bits 4 and 5), no output delay (bit 6) and forced output (bit 7). Built
// with HEVC_FUZZ_WORKER_THREADS (the hevc_threads fuzzer), it decodes on two
// worker threads, so that pictures are scheduled behind their references as
// an app with threads gets them: a separate fuzzer, because the threads'
// interleavings look like new coverage on every run, and a corpus that
// mixed both kinds filled up with the slower threaded inputs. The units are
// reported to a sample-sent callback that walks every SEI list it gets, as
// a user would, and gives each sample back. Slices are decoded and reconstructed as an app
// gets them, a unit that finds the ring full is given again once the queued
// work has run. Pictures have tight planes, so that no read outside a
// reference picture goes unseen, and each one output has every sample
// checked against its bit depth. The decoder's memory is held to a budget
// and its pictures to a size, as an app short of memory would: a fuzzed
// sequence header that asks for a huge picture ends in the decoder's
// out-of-memory answer at once, instead of every input spending its time
// concealing and filtering millions of samples no slice covers.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "hevc_dec.h"

namespace {

constexpr size_t kMemoryBudget = size_t{256} << 20;
// Four times the largest seed picture (a 512 x 512 HEIC tile).
constexpr size_t kLargestPicture = size_t{1} << 20;
#ifdef HEVC_FUZZ_WORKER_THREADS
constexpr uint8_t kWorkerThreads = 2;
#else
constexpr uint8_t kWorkerThreads = 0;
#endif
// A unit that finds the ring full is given again after this many rounds of
// running the queued work at most; a picture whose references never come
// keeps its slot, and the unit is dropped.
constexpr int kPutAttempts = 4;

struct Run {
  MyHevcDecoder* decoder = nullptr;
  std::atomic<uint32_t> checksum = 0;
  HevcDecCallbacks defaults{};
  std::mutex blocksLock;  // worker threads allocate too
  std::unordered_map<void*, size_t> blocks;
  size_t used = 0;
};

void* allocWithinBudget(void* ctx, uint32_t flags, size_t size) {
  Run& run = *static_cast<Run*>(ctx);
  std::lock_guard guard(run.blocksLock);
  if (size > kMemoryBudget - run.used) return nullptr;
  void* block = run.defaults.mem_alloc(run.defaults.ctx, flags, size);
  if (block != nullptr) {
    run.blocks[block] = size;
    run.used += size;
  }
  return block;
}

int32_t freeWithinBudget(void* ctx, void* block) {
  Run& run = *static_cast<Run*>(ctx);
  std::lock_guard guard(run.blocksLock);
  if (const auto found = run.blocks.find(block); found != run.blocks.end()) {
    run.used -= found->second;
    run.blocks.erase(found);
  }
  return run.defaults.mem_free(run.defaults.ctx, block);
}

int32_t freeTightPicture(void*, tz7_Picture* picture) {
  if (picture == nullptr) return 0;
  for (uint8_t* plane : picture->plane) std::free(plane);
  std::free(picture);
  return 0;
}

// Each plane in a block of its own, exactly as large as its samples, with
// rows no longer than the picture is wide: a read or write past any edge of
// a picture, a reference picture above all, is one the sanitizer sees. The
// default planes share one block with padding and wider rows, which hide
// such reads.
tz7_Picture* allocTightPicture(void*, uint16_t width, uint16_t height, uint8_t lumaBytes, uint8_t chromaBytes,
                               uint8_t lumaBitDepth, uint8_t chromaBitDepth, int32_t chromaFormat,
                               int32_t allocatorValue) {
  if (size_t{width} * height > kLargestPicture || chromaFormat < 0 || chromaFormat > 2) return nullptr;
  auto* picture = static_cast<tz7_Picture*>(std::calloc(1, sizeof(tz7_Picture)));
  if (picture == nullptr) return nullptr;
  *picture = {width, height, chromaFormat, lumaBytes, chromaBytes, lumaBitDepth, chromaBitDepth};
  picture->allocator_value = allocatorValue;
  const int planes = chromaFormat == 0 ? 1 : 3;
  for (int c = 0; c < planes; ++c) {
    const size_t columns = c == 0 ? width : width / 2;
    const size_t rows = c == 0 || chromaFormat == 2 ? height : height / 2;
    picture->stride[c] = static_cast<int32_t>(columns);
    picture->plane[c] = static_cast<uint8_t*>(std::malloc(columns * rows * (c == 0 ? lumaBytes : chromaBytes)));
    if (picture->plane[c] == nullptr) {
      freeTightPicture(nullptr, picture);
      return nullptr;
    }
  }
  return picture;
}

// Every sample a picture comes out with lies within its plane's bit depth,
// whatever the stream: one past it, from whichever stage, is a fault even
// where no later stage would trip over it.
void checkSampleRange(const tz7_Picture& p) {
  const int planes = p.chroma_format == 0 ? 1 : 3;
  for (int c = 0; c < planes; ++c) {
    const int bytes = c == 0 ? p.luma_bytes : p.chroma_bytes;
    if (bytes != 2) continue;
    const int depth = c == 0 ? p.luma_bit_depth : p.chroma_bit_depth;
    const size_t columns = c == 0 ? p.width : p.width / 2;
    const size_t rows = c == 0 || p.chroma_format == 2 ? p.height : p.height / 2;
    for (size_t y = 0; y < rows; ++y) {
      const auto* row = reinterpret_cast<const uint16_t*>(p.plane[c]) + y * p.stride[c];
      for (size_t x = 0; x < columns; ++x) {
        if (row[x] >> depth) abort();
      }
    }
  }
}

int32_t dropPicture(void* ctx, const tz7_Picture* picture, tz7_RecPictureInfo) {
  checkSampleRange(*picture);
  return hevc_dec_release_picture(static_cast<Run*>(ctx)->decoder, picture);
}

int32_t readSample(void* ctx, const tz7_MediaSample* sample, tz7_NalInfo info) {
  Run& run = *static_cast<Run*>(ctx);
  if ((info.nal_unit_type == 39 || info.nal_unit_type == 40) && info.parsed_valid) {
    for (const tz7_SeiListNode* node = info.parsed.sei; node != nullptr; node = node->next) {
      const auto* bytes = static_cast<const uint8_t*>(node->payload);
      for (uint32_t i = 0; i < node->payload_size; ++i) run.checksum += bytes[i];
    }
  }
  return hevc_dec_release_sample(run.decoder, sample);
}

constexpr uint32_t kFlagChoices[] = {
    0,
    DEC_FLAG_PARSE_ALL_SEI,
    DEC_FLAG_PARSE_TIMING_SEI,
    DEC_FLAG_PARSE_ALL_SEI | DEC_FLAG_HEADERS_ONLY,
    DEC_FLAG_PARSE_ALL_SEI | DEC_FLAG_ENABLE_CHECK_PICTURE_HASH,
    DEC_FLAG_NO_WAIT_FOR_I | DEC_FLAG_KEEP_LEADING,
    DEC_FLAG_NO_WAIT_FOR_I | DEC_FLAG_DEFER_DECODING,
    DEC_FLAG_PARSE_ALL_SEI | DEC_FLAG_NO_WAIT_FOR_I,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  HevcDecSettings settings{};
  settings.size = HEVC_DEC_SETTINGS_SIZE;
  hevc_dec_settings_default(&settings);
  settings.mt.disable = kWorkerThreads == 0;
  settings.mt.group[0].num_threads = kWorkerThreads;
  settings.flags = kFlagChoices[(data[0] & 0x0F) % std::size(kFlagChoices)];
  settings.mt.max_frames = static_cast<uint8_t>(1 + ((data[0] >> 4) & 3) * 3);
  settings.mt.num_frames = std::min(settings.mt.num_frames, settings.mt.max_frames);
  settings.output_delay = (data[0] & 0x40) ? 0 : settings.output_delay;
  settings.force_output = (data[0] >> 7) & 1;
  ++data;
  --size;
  Run run;
  HevcDecCallbacks callbacks{};
  hevc_dec_callbacks_default(&callbacks);
  run.defaults = callbacks;
  callbacks.mem_alloc = allocWithinBudget;
  callbacks.mem_free = freeWithinBudget;
  callbacks.picture_alloc = allocTightPicture;
  callbacks.picture_free = freeTightPicture;
  callbacks.picture_output = dropPicture;
  callbacks.sample_sent = readSample;
  callbacks.ctx = &run;
  if (hevc_dec_open(&run.decoder, &settings, &callbacks) != HEVC_OK) {
    if (run.decoder != nullptr) hevc_dec_close(run.decoder);
    return 0;
  }
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 <= size; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) starts.push_back(i + 3);
  }
  if (starts.empty()) starts.push_back(0);
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t begin = starts[k];
    const size_t length = (k + 1 < starts.size() ? starts[k + 1] - 3 : size) - begin;
    tz7_MediaSample* sample = callbacks.sample_alloc(callbacks.ctx, length);
    if (sample == nullptr) break;
    if (length > 0) std::memcpy(sample->data, data + begin, length);
    sample->size = length;
    hevc_error_t code = hevc_dec_put_sample(run.decoder, sample, 0);
    for (int attempt = 1; code == HEVC_WARN_NO_FREE_CONTEXT && attempt < kPutAttempts; ++attempt) {
      hevc_dec_process(run.decoder, 0);
      hevc_dec_wait_slot(run.decoder);
      code = hevc_dec_put_sample(run.decoder, sample, 0);
    }
    if (code == HEVC_WARN_NO_FREE_CONTEXT) callbacks.sample_free(callbacks.ctx, sample);
    hevc_dec_process(run.decoder, 0);
  }
  hevc_dec_flush(run.decoder);
  hevc_dec_process(run.decoder, 0);
  hevc_dec_wait(run.decoder);
  hevc_dec_close(run.decoder);
  return 0;
}

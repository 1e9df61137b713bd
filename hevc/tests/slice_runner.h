// Runs streams through the picture decoder's slice side as the decoder
// will: slice headers read by the harness, slice segments queued on a
// PictureDecoder, and its tasks run on this thread or on worker threads.
// A stub reconstructor checks what reconstruction may rely on.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "hevc/memory/allocators.h"
#include "hevc/runtime/task_manager.h"
#include "hevc/runtime/thread_manager.h"
#include "hevc/slice/picture_decoder.h"
#include "hevc/tests/entropy_walk.h"
#include "hevc/tests/syntax_harness.h"

namespace hevc_test {

// Reconstruction in name only: it records each CTU and fails the test's
// expectations when a CTU comes before its syntax, twice, or before the
// CTU above and to the right of it in its slice and tile.
class ReconLog final : public wqkhevc::CtuReconstructorFactory {
 public:
  std::unique_ptr<wqkhevc::CtuReconstructor> create(int sampleType) override;
  size_t lineBytes(uint32_t width) override { return width; }
  void startPicture(uint32_t ctbs);
  uint32_t reconstructed() const;

  wqkhevc::PictureContext* picture = nullptr;
  std::vector<std::atomic<uint8_t>> done;
  std::atomic<int> created{0};
  std::atomic<int> lastSampleType{0};
  int throwAt = -1;  // a CTB whose reconstruction throws a foreign exception
  std::mutex mutex;
  std::vector<std::string> failures;
};

struct RunnerOptions {
  int slots = 1;
  int lines = 1;
  int threads = 0;         // 0: every task on this thread
  bool reconstruct = false;
  bool waitForReferences = false;  // every picture waits until its entropy is done
  bool slowNotices = false;        // each notice takes a moment, as a callback that does real work
};

class SliceRunner final : public wqkhevc::WklWorkerCallback, public tz7::BaseCommunicator {
 public:
  explicit SliceRunner(RunnerOptions options);
  ~SliceRunner() override;

  // The stream unit by unit; `onPicture` sees each picture once its slices
  // are done, with its number from 0.
  using PictureCheck = std::function<void(wqkhevc::PictureDecoder&, int)>;
  void put(const std::vector<uint8_t>& nal, const PictureCheck& onPicture);
  void finish(const PictureCheck& onPicture);

  wqkhevc::WklWorker* onWorkerDone(wqkhevc::WklWorker*) override;
  void tasksQueued(int32_t, int32_t count) override;
  void notify(hevc_error_t code, const char* text) override;

  std::vector<std::pair<hevc_error_t, std::string>> notices;
  int lateNotices = 0;  // notices that arrived after their picture's slices were done
  std::vector<hevc_error_t> refusedSlices;  // addSlice's codes other than 0
  ReconLog recon;
  int pictures = 0;

 private:
  void waitForPicture();

  RunnerOptions options_;
  wqkhevc::DecoderMemoryAllocator memory_;
  tz7::Tz7MT tasks_;
  std::unique_ptr<wqkhevc::tz7_ThreadManager> threads_;
  std::unique_ptr<wqkhevc::PictureDecoder> decoder_;
  SyntaxHarness harness_;
  bool open_ = false;
  std::mutex mutex_;
  std::condition_variable doneChanged_;
  bool done_ = false;
};

// Where two syntax records first differ, or empty. The runner zeroes the
// records before each picture, as the walker does, so that records the
// decoder writes alike compare equal byte for byte.
std::string differenceBetween(const wqkhevc::CtuSyntax& a, const wqkhevc::CtuSyntax& b);

// The picture's storage holds what the walker found for the same picture:
// syntax, coefficients, average QpY, and every CTU claimed.
void expectWalkerRecords(wqkhevc::PictureDecoder& decoder, const EntropyWalker& walker);

// Every picture of `units` through a runner, each compared with a walk of
// that picture alone.
void expectStreamMatchesWalker(const std::vector<std::vector<uint8_t>>& units, const RunnerOptions& options);

}  // namespace hevc_test
